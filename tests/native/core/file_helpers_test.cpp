/*
 * One table of names in a temporary folder checks that the regular-file test looks through links
 * and answers false, without throwing, when a path cannot be resolved.
 */
#include "core/file_helpers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Links count as what they lead to; anything that is no regular file, or cannot be examined, is not one.
TEST(RegularFileFollowingLinks, JudgesTheTargetOfLinks) {
    TempDir dir;
    write_file(dir / "file.txt", "x");
    fs::create_directories(dir / "folder");
    // A pipe exists and can be examined, yet a plain open for reading would wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file.txt", dir / "to-file");
    fs::create_symlink(dir / "to-file", dir / "to-link");
    fs::create_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // This link names itself, so resolving it ends in an error.
    fs::create_symlink("loop", dir / "loop");

    // "file.txt/x" treats a file as a folder, which fails differently from a name that is merely
    // missing.
    const struct {
        const char* name;
        bool regular;
    } cases[] = {
        {"file.txt", true}, {"to-file", true},     {"to-link", true},   {"folder", false},
        {"fifo", false},    {"to-folder", false},  {"dangling", false}, {"loop", false},
        {"missing", false}, {"file.txt/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_regular_file_following_links(dir / c.name), c.regular) << c.name;
    }
}

}  // namespace
}  // namespace kestrova
