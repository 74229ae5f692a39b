/*
 * These tests plant symbolic links in a temporary folder tree and check which ways of opening and
 * walking a folder accept them. The canonical opening refuses a base with a link on its path,
 * while open_base takes the same paths. A walk below an opened root refuses a link whether or not
 * it may create folders.
 */
#include "core/dir_fd_walk.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A root found through a path that has since gained a link is not the folder its canonical path
// names, and is refused; the real folder opens, with or without a trailing separator.
TEST(NoFollowDir, OpenCanonicalRefusesALinkInTheBasesOwnPath) {
    testing::TempDir dir;
    // Resolving the temporary folder first keeps a link in its own path from making the two "real"
    // cases fail.
    const auto real = fs::canonical(dir.path());
    fs::create_directories(real / "game/Interface");
    fs::create_directories(real / "lure/Data");
    fs::create_directory_symlink(real / "lure", real / "game/Interface/Victim");
    struct Case {
        std::string name;
        fs::path base;
        bool opens;
    };
    const Case cases[] = {
        {"real folder", real / "game", true},
        {"trailing separator", fs::path((real / "game").string() + "/"), true},
        {"through a link", real / "game/Interface/Victim", false},
        {"below a link", real / "game/Interface/Victim/Data", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = NoFollowDir::open_canonical(c.base);
        EXPECT_EQ(opened.has_value(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(opened.error(), link_in_the_way());
        }
        // All four paths do lead to a folder, so the refusals above come from the link and not
        // from a missing target.
        EXPECT_TRUE(NoFollowDir::open_base(c.base).has_value());
    }
}

TEST(NoFollowDir, WalkCreatesOnlyWhenAskedAndNeverPassesALink) {
    testing::TempDir dir;
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "root/link");
    const auto root = NoFollowDir::open(dir / "root");
    ASSERT_TRUE(root);

    EXPECT_EQ(root->walk({"a", "b"}, MissingFolder::Fail).error(), std::make_error_code(std::errc::no_such_file_or_directory));
    // The failed walk must leave nothing behind, not even the first component.
    EXPECT_FALSE(fs::exists(dir / "root/a"));
    EXPECT_TRUE(root->walk({"a", "b"}, MissingFolder::Create));
    EXPECT_TRUE(fs::is_directory(dir / "root/a/b"));
    // Create is tried too, because it could otherwise make "new" inside the folder the link leads
    // to.
    for (const auto missing : {MissingFolder::Fail, MissingFolder::Create}) {
        EXPECT_EQ(root->walk({"link", "new"}, missing).error(), link_in_the_way());
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

}  // namespace
}  // namespace kestrova
