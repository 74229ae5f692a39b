#include "services/addons/undo_placement.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/safe_delete.hpp"
#include "services/addons/extractions_in_flight.hpp"
#include "services/addons/undo_staging.hpp"
#include "support/temp_dir.hpp"
#include "support/undo_folder_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;

constexpr std::uint64_t kDayMillis = 24ULL * 60 * 60 * 1000;

// Every file and folder below `folder`: relative path → content ("<dir>" for folders).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        const auto rel = fs::relative(entry.path(), folder).generic_string();
        out[rel] = entry.is_directory() ? "<dir>" : read_file(entry.path());
    }
    return out;
}

class UndoPlacement : public testing::UndoFolderTest {
  protected:
    void SetUp() override {
        UndoFolderTest::SetUp();
        // The installed version 1 of Foo (with its record and a library folder) and another addon.
        write_file(addons() / "Foo/Foo.toc", "## Version: 1.0");
        write_file(addons() / "Foo/Foo.kestrova", "ID: 7\nFolders: Foo,Foo_Lib\nWordPressVersion: 1.0");
        write_file(addons() / "Foo/core.lua", "v1 core");
        write_file(addons() / "Foo_Lib/lib.lua", "v1 lib");
        write_file(addons() / "Other/Other.toc", "the user's");
    }
    std::string stage_placement(const std::vector<std::string>& names) {
        auto staged = stage_addon_folders_for_undo(addons_text(), names, seams(), StageFor::Placement);
        EXPECT_TRUE(staged) << (staged ? "" : staged.error().message);
        return staged ? staged->undo_id : std::string();
    }

    // The next start's first scan: the page remembers no batch.
    void purge_at_next_start() {
        now += 60'000;
        ASSERT_TRUE(purge_stale_addon_undo(addons_text(), {}, seams()));
        TrashReaper::global().wait_idle();
    }
};

// An update of Foo as the install engine runs it, stopped (the app killed) after `steps` of its
// acts; the next start's scan must find Foo whole, old or new, with the record of the version there.
TEST_F(UndoPlacement, AnUpdateStoppedAnywhereLeavesOneWholeVersion) {
    enum class Left { Old, New };
    struct Case {
        const char* label;
        int steps;
        Left left;
    };
    const Case cases[] = {
        {"after the set-aside", 1, Left::Old},
        {"during the extraction", 2, Left::Old},
        {"after the placement, before the record", 3, Left::Old},
        {"after the record, before the placement was marked finished", 4, Left::Old},
        {"after the placement was marked finished", 5, Left::New},
    };
    const auto old_tree = tree_of(addons());
    std::map<std::string, std::string> new_tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(addons());
        fs::remove_all(undo_root());
        SetUp();
        std::string undo_id;
        const std::function<void()> acts[] = {
            [&] { undo_id = stage_placement({"Foo", "Foo_Lib"}); },
            [&] {
                // Part of the archive is unpacked: a new folder, a loose file and half of Foo.
                write_file(addons() / "Foo/Foo.toc", "## Version: 2.0");
                write_file(addons() / "Foo_Extra/extra.lua", "v2 extra");
                write_file(addons() / "README.md", "readme");
            },
            [&] {
                fs::remove(addons() / "README.md");
                write_file(addons() / "Foo/core.lua", "v2 core");
                write_file(addons() / "Foo_Lib/lib.lua", "v2 lib");
            },
            [&] { write_file(addons() / "Foo/Foo.kestrova", "ID: 7\nFolders: Foo,Foo_Lib,Foo_Extra\nWordPressVersion: 2.0"); },
            [&] {
                ASSERT_TRUE(mark_staged_placement(addons_text(), {undo_id}, PlacementOutcome::Finished, seams()));
                new_tree = tree_of(addons());
            },
        };
        for (int i = 0; i < c.steps; ++i) acts[i]();

        purge_at_next_start();
        EXPECT_EQ(tree_of(addons()), c.left == Left::Old ? old_tree : new_tree);
        EXPECT_TRUE(batches().empty());
    }
}

// An update placed its folders and then moved a leftover aside in a second batch: rolled back
// newest first, each batch returns AddOns to what it found.
TEST_F(UndoPlacement, TwoBatchesOfOnePlacementRollBackNewestFirst) {
    write_file(addons() / "Foo-1.0/Foo.toc", "a versioned leftover");
    const auto old_tree = tree_of(addons());
    const auto first = stage_placement({"Foo", "Foo_Lib"});
    write_file(addons() / "Foo/Foo.toc", "## Version: 2.0");
    const auto second = stage_placement({"Foo-1.0"});
    // Staged in the same millisecond, the second batch still sorts after the first.
    EXPECT_LT(first, second);
    fs::rename(addons() / "Foo", addons() / "Foo-renamed");

    purge_at_next_start();
    EXPECT_EQ(tree_of(addons()), old_tree);
    EXPECT_TRUE(batches().empty());
}

// A placement that did not finish is left alone while it may still be under way: the page still
// holds its batch, or an extraction (a reloaded page's) still writes into AddOns.
TEST_F(UndoPlacement, APlacementThatMayStillRunIsLeftAlone) {
    const auto undo_id = stage_placement({"Foo"});
    write_file(addons() / "Foo/Foo.toc", "## Version: 2.0");
    const auto during = tree_of(addons());

    ASSERT_TRUE(purge_stale_addon_undo(addons_text(), {undo_id}, seams()));
    EXPECT_EQ(tree_of(addons()), during);
    EXPECT_EQ(batches(), std::vector<std::string>{undo_id});
    {
        const ExtractionInFlight extracting;
        ASSERT_TRUE(purge_stale_addon_undo(addons_text(), {}, seams()));
        EXPECT_EQ(tree_of(addons()), during);
        EXPECT_EQ(batches(), std::vector<std::string>{undo_id});
    }
    purge_at_next_start();
    EXPECT_EQ(read_file(addons() / "Foo/Foo.toc"), "## Version: 1.0");
    EXPECT_TRUE(batches().empty());
}

// A placement whose journal cannot be read is never rolled back over what stands in AddOns, nor
// purged: its old folders are kept aside for the user.
TEST_F(UndoPlacement, AnUnreadableJournalKeepsTheOldVersionAside) {
    const auto undo_id = stage_placement({"Foo"});
    write_file(addons() / "Foo/Foo.toc", "## Version: 2.0");
    const auto journal = undo_root() / undo_id / ".placing";
    const auto text = read_file(journal);
    write_file(journal, text.substr(0, text.size() / 2));
    const auto during = tree_of(addons());

    purge_at_next_start();
    EXPECT_EQ(tree_of(addons()), during);
    EXPECT_EQ(read_file(undo_root() / undo_id / "Foo/core.lua"), "v1 core");
    EXPECT_TRUE(fs::exists(undo_root() / undo_id / ".kept-aside"));
}

// A kept-aside old version (its rollback failed, or the restore found its name taken) survives
// every scan until the user restores it or it is a week old; a plain batch goes as before.
TEST_F(UndoPlacement, AKeptAsideVersionWaitsDaysNotSeconds) {
    const auto kept = stage_placement({"Foo"});
    ASSERT_TRUE(mark_staged_placement(addons_text(), {kept}, PlacementOutcome::KeptAside, seams()));
    write_file(addons() / "Foo/Foo.toc", "a new Foo the rollback could not clear");
    const auto skipped = stage_placement({"Foo_Lib"});
    write_file(addons() / "Foo_Lib/lib.lua", "taken meanwhile");
    auto restored = restore_staged_addon_folders(addons_text(), skipped, seams());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->skipped, std::vector<std::string>{"Foo_Lib"});
    write_file(undo_root() / "1000-deadbeef/Bar/Bar.toc", "an old delete's batch");

    struct Step {
        std::uint64_t age;
        std::vector<std::string> left;
    };
    const auto start = now;
    for (const auto& step : {Step{kDayMillis, {kept, skipped}}, Step{6 * kDayMillis, {kept, skipped}},
                             Step{8 * kDayMillis, {}}}) {
        now = start + step.age;
        ASSERT_TRUE(purge_stale_addon_undo(addons_text(), {}, seams()));
        auto left = step.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(batches(), left) << step.age / kDayMillis << " days";
    }
    EXPECT_EQ(read_file(addons() / "Foo/Foo.toc"), "a new Foo the rollback could not clear");
    EXPECT_EQ(read_file(addons() / "Foo_Lib/lib.lua"), "taken meanwhile");
}

}  // namespace
}  // namespace kestrova
