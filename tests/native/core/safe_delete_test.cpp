/*
 * Checks deletion that first moves an item to a trash name, which frees the old name at once, and
 * leaves the real removal to a TrashReaper. Tests that inspect what the reaper leaves behind call
 * wait_idle() first, since removal may still be running. When an item cannot be moved, the delete
 * waits and tries again; the tests pass in their own sleeper to record or skip these waits. The
 * remaining tests cover the file helpers underneath: removing trees without following links,
 * restoring write permission, probing for locks and sorting error codes.
 */
#include "core/safe_delete.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_refusal.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::TempDir;

struct RecordingSleeper {
    std::vector<milliseconds> waits;
    // The returned function keeps a pointer to this object, so the recorder must outlive the
    // delete call that uses it. It returns at once, so retries cost no time.
    Sleeper sleeper() {
        return [this](milliseconds d) { waits.push_back(d); };
    }
};

// lstat() looks at the link itself. fs::exists() follows links and would report a dangling one as
// missing.
bool exists_no_follow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(SafeDelete, MissingItemsAndDanglingLinksAreLeftAlone) {
    TempDir dir;
    RecordingSleeper sleeps;
    EXPECT_TRUE(safe_remove_path(dir / "missing", sleeps.sleeper()));
    // The target does not exist, so the delete reports success but leaves the link in place. No
    // wait may be recorded, as there is nothing to retry.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(safe_remove_path(dir / "dangling", sleeps.sleeper()));
    EXPECT_TRUE(exists_no_follow(dir / "dangling"));
    EXPECT_TRUE(sleeps.waits.empty());
}

TEST(SafeDelete, FolderMovesToTrashAndNameIsFreeAtOnce) {
    TempDir dir;
    testing::write_file(dir / "X/inner/file.lua", "x");
    ASSERT_TRUE(safe_remove_path(dir / "X"));
    EXPECT_FALSE(fs::exists(dir / "X"));
    fs::create_directory(dir / "X");  // the name is usable right after the call
    TrashReaper::global().wait_idle();
    // Only the new X may remain: the reaper works on the trash name and must not touch a folder
    // that has taken over the old name.
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"X"});
}

// A worker the system refuses neither fails the delete nor strands its items: the next enqueue
// tries again, and wait_idle() removes what is left on its caller's thread instead of hanging.
TEST(TrashReaper, ARefusedWorkerIsRetriedAndNeverHangsWaitIdle) {
    struct Case {
        std::string name;
        bool threads_later;
    };
    const Case cases[] = {{"the next enqueue gets a thread", true}, {"no thread at all", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::write_file(dir / ".__kestrova_trash__A-1/a.lua", "a");
        testing::write_file(dir / ".__kestrova_trash__B-1/b.lua", "b");
        // Refuses threads until allow() is called, so the first enqueue below cannot get a worker.
        testing::ThreadRefusal threads;
        TrashReaper reaper(threads.starter());
        auto opened = NoFollowDir::open(dir.path());
        ASSERT_TRUE(opened);
        // Items are queued as an open folder plus a name inside it, and both enqueue calls share
        // this one handle.
        const auto folder = std::make_shared<const NoFollowDir>(std::move(*opened));
        reaper.enqueue(folder, ".__kestrova_trash__A-1");
        // With no worker the item must still be there; enqueue() does not fall back to removing it
        // on the spot.
        EXPECT_TRUE(fs::exists(dir / ".__kestrova_trash__A-1"));

        if (c.threads_later) threads.allow();
        reaper.enqueue(folder, ".__kestrova_trash__B-1");
        reaper.wait_idle();
        EXPECT_FALSE(fs::exists(dir / ".__kestrova_trash__A-1"));
        EXPECT_FALSE(fs::exists(dir / ".__kestrova_trash__B-1"));
        // Shows which way the items went: no started thread means that wait_idle() removed both
        // itself.
        EXPECT_EQ(threads.started() > 0, c.threads_later);
    }
}

TEST(SafeDelete, TrashNameCarriesItemNameAndStamp) {
    EXPECT_EQ(trash_item_name("/g/MyAddon", 42), ".__kestrova_trash__MyAddon-42");
    // These bytes are not valid UTF-8, so "item" takes the place of the name.
    EXPECT_EQ(trash_item_name("/g/\xFF\xFE", 7), ".__kestrova_trash__item-7");
}

TEST(SafeDelete, LinkToOutsideFolderRemovesOnlyTheLink) {
    TempDir dir;
    testing::write_file(dir / "outside/keep.txt", "keep");
    fs::create_directories(dir / "game");
    fs::create_directory_symlink(dir / "outside", dir / "game/Linked");
    ASSERT_TRUE(safe_remove_path(dir / "game/Linked"));
    TrashReaper::global().wait_idle();
    // The link goes through the trash like any other item, so the reaper has to remove the link
    // itself and not descend into its target.
    EXPECT_TRUE(testing::names_in(dir / "game").empty());
    EXPECT_EQ(testing::read_file(dir / "outside/keep.txt"), "keep");
}

TEST(SafeDelete, SweepsLeftoversButSparesYoungWriterTemporaries) {
    TempDir dir;
    // Leftovers with the trash prefix are swept whatever their stamp, even when nothing follows
    // the prefix.
    testing::write_file(dir / ".__kestrova_trash__", "old");
    testing::write_file(dir / ".__kestrova_trash__Old-1/f", "old");
    // Writer temporaries are judged by the time in their name. One stamped now may belong to a
    // write in progress and stays; a stamp of 1000, one second after the epoch, is long out of
    // date.
    const auto young = temp_sibling_name("servers.json", now_unix_millis());
    testing::write_file(dir / young, "in flight");
    const auto stale = temp_sibling_name("servers.json", 1000);
    testing::write_file(dir / stale, "crash leftover");
    testing::write_file(dir / "victim", "x");
    // Deleting an unrelated item is what triggers the sweep of its folder.
    ASSERT_TRUE(safe_remove_path(dir / "victim"));
    TrashReaper::global().wait_idle();
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{young});
}

TEST(SafeDelete, NameTooLongForTrashIsRemovedInPlace) {
    TempDir dir;
    // 250 characters fit the usual limit of 255 bytes, but the trash prefix alone adds 19 more, so
    // the move to a trash name cannot work.
    const std::string long_name(250, 'n');
    testing::write_file(dir / long_name, "x");
    RecordingSleeper sleeps;
    ASSERT_TRUE(safe_remove_path(dir / long_name, sleeps.sleeper()));
    EXPECT_FALSE(fs::exists(dir / long_name));
    // Exactly one wait: the in-place removal succeeds after the first pause, without going through
    // the longer ones.
    EXPECT_EQ(sleeps.waits, std::vector<milliseconds>{milliseconds(150)});
}

TEST(SafeDelete, UnreadableMetadataIsNotSuccess) {
    TempDir dir;
    testing::write_file(dir / "locked/inner", "x");
    // The child may pass through the outer folder but has no rights on "locked", so it cannot find
    // out whether "inner" exists. That must be reported as an error and not be taken for a missing
    // item, which would count as success.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(dir / "locked", fs::perms::none);
    const auto outcome = testing::run_unprivileged([&](int) {
        auto result = safe_remove_path(dir / "locked/inner", [](milliseconds) {});
        // Exit code 1 is the expected one; 0 means that the delete claimed success, 2 that it
        // failed with another code.
        return result ? 0 : (result.error().code == "PERMISSION_DENIED" ? 1 : 2);
    });
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(fs::exists(dir / "locked/inner"));
}

// Root owns the folder and its items; an unprivileged child can neither move, change nor remove them.
TEST(SafeDelete, BlockedDeletionsAreDiagnosed) {
    struct Case {
        const char* name;
        bool folder;
        fs::perms mode;
        bool owned_by_child;
        const char* code;
        const char* blocker;
        const char* message_start;
    };
    // The blocker follows from the item's own state. ro.txt has no write bit and counts as
    // read-only; rw.txt has one, but the child cannot write to it, so it counts as locked. "mine"
    // belongs to the child, which leaves the cause unknown, as the obstacle is the parent folder.
    const Case cases[] = {
        {"ro.txt", false, fs::perms(0444), false, "EPERM", "read-only", "Cannot delete "},
        {"rw.txt", false, fs::perms(0644), false, "ELOCKED", "locked", "Cannot delete "},
        {"mine", true, fs::perms(0755), true, "EPERM", "unknown", "Failed to delete "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const auto item = dir / "shut" / c.name;
        fs::create_directories(dir / "shut");
        if (c.folder) {
            fs::create_directory(item);
        } else {
            testing::write_file(item, "x");
        }
        fs::permissions(item, c.mode);
        if (c.owned_by_child) {
            ASSERT_EQ(::chown(item.c_str(), testing::kNobody, testing::kNobody), 0);
        }
        // The lambda runs in a child process, so its variables are lost to the test. The error
        // goes back through fd, and the waits are compared inside the child: 1 means that the
        // delete succeeded, 2 that the waits differ.
        const auto outcome = testing::run_unprivileged([&](int fd) {
            std::vector<milliseconds> waits;
            auto result = safe_remove_path(item, [&](milliseconds d) { waits.push_back(d); });
            if (result) return 1;
            const auto& e = result.error();
            testing::report(fd, e.code + "|" + e.blocker_type.value_or("") + "|" + e.path.value_or("") + "|" +
                                    e.message);
            // The full series for an item that stays blocked: four growing pauses, 1350 ms in
            // total, before the error is returned.
            const std::vector<milliseconds> expected{milliseconds(150), milliseconds(200), milliseconds(400),
                                                     milliseconds(600)};
            return waits == expected ? 0 : 2;
        });
        ASSERT_EQ(outcome.exit_code, 0) << c.name << ": " << outcome.output;
        const std::string prefix = std::string(c.code) + "|" + c.blocker + "|" + item.string() + "|" +
                                   c.message_start + item.string() + ":";
        // Only the start is compared, since the text after the colon is not pinned here.
        EXPECT_TRUE(outcome.output.starts_with(prefix)) << outcome.output;
        EXPECT_TRUE(fs::exists(item)) << c.name;
    }
}

TEST(FileHelpers, LockOrPermissionErrors) {
    // The class is broad: EIO, EPIPE and EDOM count too, not just plain lock and permission codes.
    for (int err : {EACCES, EPERM, EBUSY, ETXTBSY, EAGAIN, ETIMEDOUT, EIO, EPIPE, EDOM}) {
        EXPECT_TRUE(is_lock_or_permission_error(std::error_code(err, std::generic_category()))) << err;
    }
    for (int err : {ENOENT, EEXIST, ENOTEMPTY}) {
        EXPECT_FALSE(is_lock_or_permission_error(std::error_code(err, std::generic_category()))) << err;
    }
    EXPECT_TRUE(is_lock_or_permission_error(std::make_error_code(std::errc::timed_out)));
}

TEST(FileHelpers, RemoveTreeStrictNeverFollowsLinks) {
    TempDir dir;
    testing::write_file(dir / "target/keep.txt", "keep");
    testing::write_file(dir / "tree/a/b.txt", "b");
    fs::create_directory_symlink(dir / "target", dir / "tree/a/link");
    // The result converts to false when there was no error, so EXPECT_FALSE stands for success,
    // also for the missing tree below.
    EXPECT_FALSE(remove_tree_strict(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(testing::read_file(dir / "target/keep.txt"), "keep");
    EXPECT_FALSE(remove_tree_strict(dir / "missing"));
}

TEST(FileHelpers, MakeWritableAddsOwnerWriteButLeavesLinkTargets) {
    TempDir dir;
    testing::write_file(dir / "target/t.txt", "t");
    testing::write_file(dir / "tree/sub/f.txt", "f");
    fs::create_directory_symlink(dir / "target", dir / "tree/link");
    fs::permissions(dir / "target", fs::perms(0555));
    fs::permissions(dir / "tree/sub/f.txt", fs::perms(0444));
    fs::permissions(dir / "tree/sub", fs::perms(0555));
    make_writable(dir / "tree", Recursive::Yes);
    // Only the owner's write bit is added: 0555 becomes 0755 and 0444 becomes 0644. The link
    // target keeps 0555, which shows that the walk did not follow the link.
    EXPECT_EQ(fs::status(dir / "tree/sub").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "tree/sub/f.txt").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(dir / "target").permissions(), fs::perms(0555));
    // Gives the write bit back, without which an ordinary user could not remove the file inside.
    fs::permissions(dir / "target", fs::perms(0755));
}

TEST(FileHelpers, LockedProbe) {
    TempDir dir;
    testing::write_file(dir / "f", "x");
    fs::permissions(dir / "f", fs::perms(0444));
    EXPECT_FALSE(NoFollowDir::open(dir.path())->is_locked_for_write("missing"));
    // Lets the child enter the folder, so the probe fails on the 0444 file and not on the path to
    // it.
    fs::permissions(dir.path(), fs::perms(0755));
    const auto outcome =
        testing::run_unprivileged([&](int) { return NoFollowDir::open(dir.path())->is_locked_for_write("f") ? 0 : 1; });
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST(FileHelpers, NowUnixMillisIsWallClock) {
    const auto before = std::chrono::duration_cast<milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto now = now_unix_millis();
    // Both values are whole milliseconds, so equality is fine. The one-minute margin is enough to
    // expose a wrong unit or a clock that does not count from the epoch.
    EXPECT_GE(now, static_cast<std::uint64_t>(before));
    EXPECT_LT(now, static_cast<std::uint64_t>(before) + 60'000);
}

}  // namespace
}  // namespace kestrova
