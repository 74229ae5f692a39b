/*
 * Drives staging, restoring and purging of addon folders on real temporary directories, checking
 * both the returned value and what lies on disk afterwards. Staging moves folders out of the
 * addons folder into a batch named by an undo id; a restore moves them back under that id, and a
 * purge drops the batch. The fixture's seams supply the clock and the move function, so the tests
 * can fix ages and make chosen moves fail. The last two tests leave that fixture: one moves a
 * folder between file systems, the other calls the same operations as named commands and pins the
 * JSON they answer with.
 */
#include "services/addons/undo_staging.hpp"

#include <gtest/gtest.h>
#include <regex>

#include "core/safe_delete.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/undo_folder_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;

class UndoStaging : public testing::UndoFolderTest {
  protected:
    // The folder and its one file share the name, so a folder that moved can be recognised by its
    // content. The text tells an old copy from a newer one of the same name.
    void make_addon(const std::string& name, const std::string& text = "lua") {
        write_file(addons() / name / (name + ".lua"), text);
    }
};

TEST_F(UndoStaging, StagesValidExistingNamesSortedAndOnce) {
    make_addon("Bagnon");
    make_addon("bagnon");
    make_addon("Other");
    // Of the six names given, one is a duplicate, two break the name rules and one does not exist,
    // which leaves two folders. "Bagnon" and "bagnon" count as different folders, so the test
    // needs a case-sensitive file system.
    auto staged = stage_addon_folders_for_undo(
        addons_text(), {"bagnon", "Bagnon", "Bagnon", "../x", ".hidden", "Missing"}, seams());
    ASSERT_TRUE(staged) << staged.error().message;
    // Byte order puts 'B' before 'b', so the result is sorted and does not follow the order of the
    // request.
    EXPECT_EQ(staged->folders, (std::vector<std::string>{"Bagnon", "bagnon"}));
    // The id is the clock's milliseconds, a dash and eight lowercase hex digits. The stale purge
    // test below builds its ids in the same form, because a batch's age is read from that number.
    EXPECT_TRUE(std::regex_match(staged->undo_id, std::regex("1700000000000-[0-9a-f]{8}")))
        << staged->undo_id;
    // "Other" was never asked for, so it must stay where it is.
    EXPECT_EQ(names_in(addons()), std::vector<std::string>{"Other"});
    EXPECT_EQ(read_file(undo_root() / staged->undo_id / "Bagnon/Bagnon.lua"), "lua");
}

TEST_F(UndoStaging, NothingToStageLeavesNoBatch) {
    // Both names are well formed but absent, which is a different failure from having no valid
    // name at all, as in the second half of the test.
    auto missing = stage_addon_folders_for_undo(addons_text(), {"Missing", "Gone"}, seams());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "NOT_FOUND");
    EXPECT_EQ(missing.error().message, "No addon folders were found to delete");
    // A failed staging must not leave an empty batch folder behind.
    EXPECT_TRUE(batches().empty());

    auto invalid = stage_addon_folders_for_undo(addons_text(), {"..", ".git", "a/b", ""}, seams());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code, "INVALID_FOLDERS");
    EXPECT_EQ(invalid.error().message, "No valid addon folders to stage");
}

TEST_F(UndoStaging, MidStageFailureMovesEverythingBack) {
    for (const char* name : {"A", "B", "C"}) make_addon(name);
    auto s = seams();
    // Fails for "B" alone. "A" sorts first, so it has already moved by then and must be brought
    // back through this same function, which lets it pass. The empty lambda replaces the sleep
    // between tries, so the test never waits.
    s.move = [](const NoFollowDir& from, const NoFollowDir& to, const std::string& name) -> Result<void> {
        if (name == "B") return fail("PERMISSION_DENIED", "blocked");
        return move_dir_with_fallback(from, to, name, [](std::chrono::milliseconds) {});
    };
    auto staged = stage_addon_folders_for_undo(addons_text(), {"A", "B", "C"}, s);
    ASSERT_FALSE(staged);
    // The caller sees the error of the move that failed; the rollback does not replace it.
    EXPECT_EQ(staged.error().message, "blocked");
    EXPECT_EQ(names_in(addons()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(batches().empty());
}

TEST_F(UndoStaging, RollbackKeepsABatchHoldingWhatCouldNotGoBack) {
    for (const char* name : {"A", "B"}) make_addon(name);
    auto s = seams();
    // Staging and rollback both use this function with the two directories swapped, so the name of
    // the destination tells the way out from the way back.
    s.move = [](const NoFollowDir& from, const NoFollowDir& to, const std::string& name) -> Result<void> {
        // A goes into the batch but cannot come back; B cannot move at all.
        if (name == "B" || to.path().filename() == "AddOns") return fail("IO_ERROR", "stuck");
        return move_dir_with_fallback(from, to, name, [](std::chrono::milliseconds) {});
    };
    ASSERT_FALSE(stage_addon_folders_for_undo(addons_text(), {"A", "B"}, s));
    // The batch now holds the only copy of "A". Removing it as part of the rollback would lose the
    // addon, so a batch is dropped only once it is empty.
    const auto left = batches();
    // Must be a fatal check, since the next line indexes the first element.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read_file(undo_root() / left[0] / "A/A.lua"), "lua");
}

TEST_F(UndoStaging, RestoreKeepsNamesTakenMeanwhileStaged) {
    make_addon("A", "old A");
    make_addon("B");
    auto staged = stage_addon_folders_for_undo(addons_text(), {"A", "B"}, seams());
    ASSERT_TRUE(staged);
    // Takes the name while the old copy is staged, so the restore has to choose between the two
    // copies.
    make_addon("A", "new A");
    // A taken name does not fail the restore: "B" goes back, "A" is reported as skipped, and the
    // newer folder is not overwritten.
    auto restored = restore_staged_addon_folders(addons_text(), staged->undo_id, seams());
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(restored->restored, std::vector<std::string>{"B"});
    EXPECT_EQ(restored->skipped, std::vector<std::string>{"A"});
    EXPECT_EQ(read_file(addons() / "A/A.lua"), "new A");
    EXPECT_EQ(read_file(addons() / "B/B.lua"), "lua");
    // The copy that could not go back is still staged, untouched.
    EXPECT_EQ(batches(), std::vector<std::string>{staged->undo_id});
    // "B" has left the batch, so a second restore will not meet it again.
    EXPECT_EQ(names_in(undo_root() / staged->undo_id), std::vector<std::string>{"A"});
    EXPECT_EQ(read_file(undo_root() / staged->undo_id / "A/A.lua"), "old A");

    // Once the name is free again a second restore brings it back and ends the batch.
    fs::remove_all(addons() / "A");
    auto again = restore_staged_addon_folders(addons_text(), staged->undo_id, seams());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->restored, std::vector<std::string>{"A"});
    EXPECT_TRUE(again->skipped.empty());
    EXPECT_EQ(read_file(addons() / "A/A.lua"), "old A");
    // Restoring the last folder removes the batch itself, with no purge needed.
    EXPECT_TRUE(batches().empty());
    // Purging an id whose batch is already gone counts as success, so a caller may purge after a
    // full restore.
    EXPECT_TRUE(purge_staged_addon_folders(addons_text(), staged->undo_id));
}

TEST_F(UndoStaging, StalePurgeEndsABatchKeptByASkippedRestore) {
    make_addon("A", "old A");
    auto staged = stage_addon_folders_for_undo(addons_text(), {"A"}, seams());
    ASSERT_TRUE(staged);
    make_addon("A", "new A");
    auto restored = restore_staged_addon_folders(addons_text(), staged->undo_id, seams());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->skipped, std::vector<std::string>{"A"});
    // The keep list is empty, so the batch goes although it was stamped by the same clock a moment
    // ago. Youth protects a batch only when its id is also listed.
    ASSERT_TRUE(purge_stale_addon_undo(addons_text(), {}, seams()));
    EXPECT_TRUE(batches().empty());
    // The purge touches the staged copy only; the folder that took the name stays.
    EXPECT_EQ(read_file(addons() / "A/A.lua"), "new A");
}

TEST_F(UndoStaging, FailedRestoreKeepsTheBatch) {
    make_addon("A");
    auto staged = stage_addon_folders_for_undo(addons_text(), {"A"}, seams());
    ASSERT_TRUE(staged);
    auto s = seams();
    // Only the restore gets this failing move; the staging above ran with the normal seams.
    s.move = [](const NoFollowDir&, const NoFollowDir&, const std::string&) -> Result<void> {
        return fail("IO_ERROR", "stuck");
    };
    auto restored = restore_staged_addon_folders(addons_text(), staged->undo_id, s);
    // A move that fails makes the whole restore an error, unlike a taken name, which is only
    // listed as skipped.
    ASSERT_FALSE(restored);
    EXPECT_EQ(read_file(undo_root() / staged->undo_id / "A/A.lua"), "lua");
}

TEST_F(UndoStaging, MalformedIdsAreRefusedOrIgnored) {
    make_addon("A");
    auto staged = stage_addon_folders_for_undo(addons_text(), {"A"}, seams());
    ASSERT_TRUE(staged);
    // With this folder present, "x/../" followed by the real id would resolve to the real batch if
    // the id were simply joined to the path.
    fs::create_directories(undo_root() / "x");
    const std::string ids[] = {"../x", "..",  std::string(65, 'a'),     "",
                               "a/b",  "a.b", "x/../" + staged->undo_id};
    // The two calls answer a bad id differently: restore refuses it with an error, while purge
    // reports success and removes nothing.
    for (const auto& id : ids) {
        auto restored = restore_staged_addon_folders(addons_text(), id, seams());
        ASSERT_FALSE(restored) << id;
        EXPECT_EQ(restored.error().code, "INVALID_UNDO_ID");
        EXPECT_EQ(restored.error().message, "Invalid undo id");
        EXPECT_TRUE(purge_staged_addon_folders(addons_text(), id)) << id;
    }
    EXPECT_EQ(batches(), (std::vector<std::string>{staged->undo_id, "x"}));
    // An id such as ".." must not let the purge climb out of the undo folder and delete what lies
    // around it.
    EXPECT_TRUE(fs::exists(dir / "games/wow/Interface/AddOns"));
    EXPECT_TRUE(purge_staged_addon_folders(addons_text(), staged->undo_id));
    EXPECT_EQ(batches(), std::vector<std::string>{"x"});
}

TEST_F(UndoStaging, StalePurgeKeepsOnlyYoungKeptBatches) {
    // The ids differ in age: 5 seconds, 31 seconds, and one stamped 60 seconds ahead of the clock.
    // The age limit lies somewhere between the first two. The fourth has a plus sign before its
    // number, which makes the id invalid.
    const std::string young = std::to_string(now - 5'000) + "-aaaaaaaa";
    const std::string old = std::to_string(now - 31'000) + "-bbbbbbbb";
    const std::string future = std::to_string(now + 60'000) + "-cccccccc";
    const std::string plus = "+" + std::to_string(now - 1'000) + "-dddddddd";
    struct Case {
        std::string label;
        std::optional<std::vector<std::string>> keep;
        std::vector<std::string> left;
    };
    // In the first case "old" is listed but dropped for its age, and the plus id is dropped
    // because it is not listed. "notes" has no timestamp, yet being listed keeps it. In the second
    // case the only listed id is invalid, so every folder goes.
    const Case cases[] = {
        {"kept young, future and notes",
         std::vector<std::string>{young, old, future, "notes", "../x"},
         {future, young, "notes"}},
        {"an id that is not valid protects nothing", std::vector<std::string>{plus}, {}},
        {"nothing kept", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from the full set of folders, since the purge of the case before
        // removed some of them.
        for (const auto& name : {young, old, future, plus, std::string("notes")}) {
            fs::create_directories(undo_root() / name);
        }
        // A plain file in the undo folder survives in every case, because the purge removes
        // folders only.
        write_file(undo_root() / "file.txt", "kept: not a folder");
        ASSERT_TRUE(
            purge_stale_addon_undo(addons_text(), c.keep.value_or(std::vector<std::string>{}), seams()));
        auto expected = c.left;
        expected.push_back("file.txt");
        // The table puts "future" before "young", but the smaller timestamp sorts first, so the
        // expected names are sorted before the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(batches(), expected) << c.label;
        for (const auto& name : batches()) fs::remove_all(undo_root() / name);
    }
    // A missing undo folder means there is nothing to purge, which is a success.
    fs::remove_all(undo_root());
    EXPECT_TRUE(purge_stale_addon_undo(addons_text(), {}, seams()));
}

TEST_F(UndoStaging, AddonsPathIsChecked) {
    // The first path goes one level below the addons folder; the second has the right ending but
    // sits under another root.
    for (const auto& path : {(addons() / "A").string(), (dir / "outside/Interface/AddOns").string()}) {
        auto staged = stage_addon_folders_for_undo(path, {"A"}, seams());
        ASSERT_FALSE(staged) << path;
        EXPECT_EQ(staged.error().code, "INVALID_PATH");
    }
}

TEST(MoveDirWithFallback, CrossesFileSystemsByCopyAndDelete) {
    std::error_code ec;
    // A rename cannot cross file systems, and /dev/shm is normally a separate one in memory, so
    // this forces the copy. Where it is missing or not writable the test is skipped.
    if (!fs::is_directory("/dev/shm", ec) || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    std::string pattern = "/dev/shm/kestrova-undo-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the final path is read from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path other(pattern);
    testing::TempDir dir;
    write_file(other / "Addon/sub/a.lua", "a");
    fs::create_directories(dir / "batch");
    const auto from = NoFollowDir::open(other);
    const auto to = NoFollowDir::open(dir / "batch");
    ASSERT_TRUE(from && to);
    auto moved = move_dir_with_fallback(*from, *to, "Addon", [](std::chrono::milliseconds) {});
    // Lets background deletion finish before the source is checked and the folders are removed.
    TrashReaper::global().wait_idle();
    EXPECT_TRUE(moved) << (moved ? "" : moved.error().message);
    EXPECT_EQ(read_file(dir / "batch/Addon/sub/a.lua"), "a");
    EXPECT_FALSE(fs::exists(other / "Addon"));
    fs::remove_all(other, ec);
}

TEST(UndoCommands, AnswersHaveTheirShapes) {
    testing::TempDir dir;
    // Set before the channel is created, so the commands find their data folder inside the
    // temporary directory.
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    fs::create_directories(dir / "xdg");
    fs::create_directories(dir / "games/wow/Data");
    const auto addons = dir / "games/wow/Interface/AddOns";
    write_file(addons / "A/A.toc", "t");
    testing::CommandChannel channel;
    auto staged = channel.call("stage_addon_folders_for_undo",
                               {{"addonsDir", addons.string()}, {"folderNames", json::array({"A"})}});
    ASSERT_TRUE(staged.ok) << staged.payload.dump();
    // With sorted keys "folders" would come first, so this also pins that the answer keeps its
    // insertion order.
    EXPECT_EQ(staged.payload.begin().key(), "undoId");
    EXPECT_EQ(staged.payload["folders"], json::array({"A"}));
    // Listing the fresh id keeps its batch alive, which the restore after it depends on.
    auto stale =
        channel.call("purge_stale_addon_undo",
                     {{"addonsDir", addons.string()}, {"keepIds", json::array({staged.payload["undoId"]})}});
    ASSERT_TRUE(stale.ok);
    EXPECT_TRUE(stale.payload.is_null());
    auto restored = channel.call("restore_staged_addon_folders",
                                 {{"addonsDir", addons.string()}, {"undoId", staged.payload["undoId"]}});
    ASSERT_TRUE(restored.ok) << restored.payload.dump();
    // Comparing the whole text pins the key order and shows that an empty list is sent as [], not
    // as null or left out.
    EXPECT_EQ(restored.payload.dump(), R"({"restored":["A"],"skipped":[]})");
    // A null keep list is accepted and does not make the command fail.
    auto purge =
        channel.call("purge_stale_addon_undo", {{"addonsDir", addons.string()}, {"keepIds", nullptr}});
    EXPECT_TRUE(purge.ok) << purge.payload.dump();
    // Lets background deletion end before the temporary directory is destroyed at the end of the
    // scope.
    TrashReaper::global().wait_idle();
}

}  // namespace
}  // namespace kestrova
