/*
 * Tests the write check, the locked-file search and the permission repairs on real files whose
 * modes and owners are changed first. Sleeping and the clock are replaced through seams, so waits
 * are recorded instead of spent. Where a real refusal by the system is needed, the tree is
 * prepared first and the call then runs in an unprivileged child, which hands its result back as
 * text and an exit code. The last tests go through the command channel, where the path rules and
 * the JSON replies can be seen.
 */
#include "services/addons/addon_permissions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::write_file;

fs::perms mode_of(const fs::path& path) {
    // The status call follows links, and the mask keeps the set-id and sticky bits, so an
    // unexpected one would fail a comparison with 0644.
    return fs::status(path).permissions() & fs::perms::mask;
}

// Giving files to another user needs root on Linux. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void chown_tree(const fs::path& root) {
    ASSERT_EQ(::chown(root.c_str(), testing::kNobody, testing::kNobody), 0);
    // The iterator does not yield the root itself, which is why the root is changed separately
    // above. lchown changes a link and not the file it points to.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), testing::kNobody, testing::kNobody), 0);
    }
}

// <tmp>/games/wow is a game folder (Data only at first); the data folder lives under <tmp>/xdg.
class AddonPermissions : public ::testing::Test {
  protected:
    void SetUp() override {
        // The unprivileged child needs search permission on this folder to reach anything below
        // it.
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directories(game() / "Data");
        fs::create_directories(dir / "xdg");
    }
    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    // The sleep seam captures the fixture and appends to waits, so one test can read the pauses of
    // several calls in order. The clock always answers 1234.
    PermissionSeams seams() {
        PermissionSeams s;
        s.sleep = [this](milliseconds d) { waits.push_back(d); };
        s.now_millis = [] { return std::uint64_t{1234}; };
        return s;
    }
    // The unprivileged child must be able to reach its own data folder for the path guard.
    void give_data_folder_to_child() {
        // The folder must exist before the owner is changed, or it would stay with the user
        // running the test.
        fs::create_directories(dir / "xdg/com.kestrova.app");
        chown_tree(dir / "xdg");
    }
    // Matches by prefix alone, whatever the entry is, so a folder with such a name is listed too.
    std::vector<std::string> write_tests_left() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(addons())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(".__kestrova_writetest_")) names.push_back(name);
        }
        return names;
    }

    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
    std::vector<milliseconds> waits;
};

TEST_F(AddonPermissions, WriteTestCreatesAddOnsAndLeavesNoProbe) {
    fs::create_directories(game() / "Interface");
    // The Interface folder is accepted in place of the game folder, and the check creates AddOns
    // at its usual place below the game.
    auto check = check_addons_folder_writable((game() / "Interface").string(), seams());
    ASSERT_TRUE(check) << check.error().message;
    EXPECT_TRUE(check->writable);
    // The error key is left out of the JSON when the folder is writable.
    EXPECT_EQ(json(*check).dump(), R"({"writable":true})");
    EXPECT_TRUE(fs::is_directory(addons()));

    // The next check should clear a stale probe file, but not a folder with the same prefix, nor a
    // file whose name stops two characters short of it.
    write_file(addons() / ".__kestrova_writetest_99", "stale");
    fs::create_directories(addons() / ".__kestrova_writetest_folder");
    write_file(addons() / ".__kestrova_writetes", "too short a name");
    ASSERT_TRUE(check_addons_folder_writable(game().string(), seams()));
    // Both the stale file and the probe this check wrote itself must be gone.
    EXPECT_EQ(write_tests_left(), std::vector<std::string>{".__kestrova_writetest_folder"});
    EXPECT_TRUE(fs::exists(addons() / ".__kestrova_writetes"));
}

TEST_F(AddonPermissions, ReadOnlyAddOnsIsReportedWithoutWriting) {
    fs::create_directories(addons());
    write_file(addons() / ".__kestrova_writetest_1", "stale");
    // Root may write here in spite of mode 0555, so under root a trial write would succeed. The
    // refusal has to come from the mode bits.
    fs::permissions(addons(), fs::perms(0555));
    auto check = check_addons_folder_writable(game().string(), seams());
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->writable);
    EXPECT_EQ(check->error, "AddOns folder is read-only (" + addons().string() + ")");
    // The stale probe is still there, which shows that the read-only answer comes before any
    // cleaning up.
    EXPECT_TRUE(fs::exists(addons() / ".__kestrova_writetest_1"));

    auto fixed = fix_addons_folder_permissions(game().string(), seams());
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_TRUE(fixed->writable);
    // The list covers both calls: the check did not pause, and the repair paused once for 500 ms.
    EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(500)});
    EXPECT_EQ(mode_of(addons()) & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(AddonPermissions, FailedWriteAnswersTheSystemText) {
    fs::create_directories(addons());  // root's, owner-writable: not read-only, yet closed to others
    give_data_folder_to_child();
    // What the child finds can reach the test only through the descriptor and the exit code. Code
    // 2 means the call itself was refused, as opposed to an answer that says not writable.
    const auto outcome = testing::run_unprivileged([&](int fd) {
        auto check = check_addons_folder_writable(game().string(), seams());
        if (!check) {
            testing::report(fd, check.error().message);
            return 2;
        }
        testing::report(fd, json(*check).dump());
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    // The owner-write bit is set, so the folder passes the read-only test and the trial write
    // fails instead. Error 13 is EACCES on Linux.
    EXPECT_EQ(outcome.output, R"json({"writable":false,"error":"Permission denied (os error 13)"})json");
}

TEST_F(AddonPermissions, LockedFilesAreThoseThatCannotBeOpenedForWriting) {
    write_file(addons() / "A/a.lua", "a");
    write_file(addons() / "A/b.lua", "b");
    write_file(addons() / "A/sub/c.lua", "c");
    fs::create_directories(addons() / "A/folder");
    // The child must own the files. Then b.lua can be opened for writing, and a.lua is refused
    // because of its mode rather than its owner.
    chown_tree(dir / "games");
    give_data_folder_to_child();
    fs::permissions(addons() / "A/a.lua", fs::perms(0444));
    // This file is just as locked as a.lua but lies one level deeper. It is absent from the
    // expected list because the search does not go into subfolders.
    fs::permissions(addons() / "A/sub/c.lua", fs::perms(0444));
    const auto outcome = testing::run_unprivileged([&](int fd) {
        auto locked = detect_locked_files((addons() / "A").string());
        auto missing = detect_locked_files((addons() / "Missing").string());
        if (!locked || !missing) {
            // Reports whichever of the two calls failed, taking the first if both did.
            testing::report(fd, (locked ? missing : locked).error().message);
            return 2;
        }
        testing::report(fd, json(*locked).dump() + json(*missing).dump());
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    // Two arrays printed back to back: the locked file by its bare name, then an empty list for
    // the folder that does not exist.
    EXPECT_EQ(outcome.output, R"(["a.lua"][])");
}

TEST_F(AddonPermissions, RepairsAddOwnerWriteBits) {
    write_file(addons() / "A/sub/c.lua", "c");
    write_file(addons() / "A/one.lua", "1");
    fs::permissions(addons() / "A/sub/c.lua", fs::perms(0444));
    fs::permissions(addons() / "A/sub", fs::perms(0555));
    fs::permissions(addons() / "A/one.lua", fs::perms(0444));

    ASSERT_TRUE(fix_file_permissions((addons() / "A/one.lua").string()));
    // Only the owner's write bit is added: 0444 with 0200 gives 0644.
    EXPECT_EQ(mode_of(addons() / "A/one.lua"), fs::perms(0644));
    // A missing file counts as success, since there is nothing to repair.
    EXPECT_TRUE(fix_file_permissions((addons() / "A/missing.lua").string()));

    ASSERT_TRUE(force_fix_permissions((addons() / "A").string()));
    // The folder goes from 0555 to 0755 and the file inside it from 0444 to 0644, so the repair
    // reaches below a folder that was read-only itself.
    EXPECT_EQ(mode_of(addons() / "A/sub"), fs::perms(0755));
    EXPECT_EQ(mode_of(addons() / "A/sub/c.lua"), fs::perms(0644));
}

// The repair is the program's own walk: it needs no "chmod" on the search path.
TEST_F(AddonPermissions, RepairNeedsNoChmodProgram) {
    write_file(addons() / "A/a.lua", "a");
    write_file(addons() / "A/run.sh", "#!/bin/sh");
    fs::permissions(addons() / "A/a.lua", fs::perms(0444));
    // The owner may only read here, while group and others may also execute. The execute bits they
    // hold are what lets the owner gain one: 0455 with 0700 gives 0755.
    fs::permissions(addons() / "A/run.sh", fs::perms(0455));
    // This folder is never created, so no program can be found by its bare name.
    testing::ScopedEnv path("PATH", (dir / "empty-bin").c_str());
    auto reply = channel.call("force_fix_permissions", {{"folderPath", (addons() / "A").string()}});
    ASSERT_TRUE(reply.ok) << reply.payload.dump();
    EXPECT_TRUE(reply.payload.is_null());
    EXPECT_EQ(mode_of(addons() / "A/a.lua"), fs::perms(0644));
    // Search for the owner only where someone may already execute it, as "u+rwX" does.
    EXPECT_EQ(mode_of(addons() / "A/run.sh"), fs::perms(0755));
}

// chmod receives the path as one argument: shell syntax in a folder name does nothing.
TEST_F(AddonPermissions, PathReachesChmodAsOneArgument) {
    const auto odd = addons() / "A; touch pwned $(touch pwned2)";
    write_file(odd / "a.lua", "a");
    fs::permissions(odd / "a.lua", fs::perms(0444));
    ASSERT_TRUE(force_fix_permissions(odd.string()));
    EXPECT_EQ(mode_of(odd / "a.lua"), fs::perms(0644));
    // A shell would have run both touch commands in the current directory, hence the relative
    // paths.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(AddonPermissions, PathsAreGuardedAndNeedAGameFolder) {
    fs::create_directories(dir / "xdg/com.kestrova.app");
    // None of these paths lies in a game folder. The "outside" folder is never created, yet the
    // code is INVALID_PATH, so the location is refused whether or not it exists.
    const std::pair<std::string, json> cases[] = {
        {"detect_locked_files", {{"folderPath", (dir / "outside").string()}}},
        {"check_addons_folder_writable", {{"gameDir", (dir / "outside").string()}}},
        {"fix_file_permissions", {{"filePath", "/etc/passwd"}}},
        {"force_fix_permissions", {{"folderPath", (dir / "outside").string()}}},
        {"fix_addons_folder_permissions", {{"gameDir", "/etc"}}},
    };
    for (const auto& [command, args] : cases) {
        auto reply = channel.call(command, args);
        ASSERT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.payload["code"], "INVALID_PATH") << command;
    }
    // The data folder gets its own message, since it is a known place but not a game folder.
    auto in_data =
        channel.call("check_addons_folder_writable", {{"gameDir", (dir / "xdg/com.kestrova.app").string()}});
    ASSERT_FALSE(in_data.ok);
    EXPECT_EQ(in_data.payload["message"], "Path is not inside a World of Warcraft installation.");
}

}  // namespace
}  // namespace kestrova
