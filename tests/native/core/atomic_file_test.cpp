/*
 * Exercises atomic file replacement against a real temporary directory: contents, permission bits,
 * leftovers and error codes. New content goes through a sibling whose name carries a stamp, so
 * several tests list the directory afterwards or check the name helpers on their own. The last
 * test saves the application state in a forked child that runs into a file-size limit, then reads
 * the file back in the parent.
 */
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/persistent_state.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(AtomicFile, ReplacesWholeAndKeepsExistingMode) {
    TempDir dir;
    testing::write_file(dir / "f.json", "old content that is longer");
    fs::permissions(dir / "f.json", fs::perms(0600));
    // The new text is shorter than the old, so a write over the old bytes without truncation would
    // leave a tail and fail the comparison below.
    ASSERT_TRUE(write_file_atomic(dir / "f.json", "new"));
    EXPECT_EQ(testing::read_file(dir / "f.json"), "new");
    EXPECT_EQ(fs::status(dir / "f.json").permissions(), fs::perms(0600));
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"f.json"});

    // With no earlier file to copy a mode from, the third argument decides the permissions.
    ASSERT_TRUE(write_file_atomic(dir / "secret", "s", 0600));
    EXPECT_EQ(fs::status(dir / "secret").permissions(), fs::perms(0600));
}

TEST(AtomicFile, LongTargetNameIsWritten) {
    TempDir dir;
    // 250 bytes fit the usual 255-byte limit for a file name, but not with the temporary prefix in
    // front: its fixed part alone is 23 bytes, giving 273 before the stamp. The write succeeds
    // only if the temporary name is shortened.
    const auto target = dir / std::string(250, 'n');
    ASSERT_TRUE(write_file_atomic(target, "content"));
    EXPECT_EQ(testing::read_file(target), "content");
}

TEST(AtomicFile, FailureLeavesTargetAndNoTemporary) {
    TempDir dir;
    // A folder cannot be replaced by a regular file, which forces a failure at the target itself.
    // The listing below then proves that the temporary was removed on that path.
    fs::create_directories(dir / "target_is_folder/child");
    auto result = write_file_atomic(dir / "target_is_folder", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"target_is_folder"});
    EXPECT_EQ(write_file_atomic(dir / "no/such/folder/f", "x").error().code, "NOT_FOUND");
}

TEST(AtomicFile, TemporaryNamesAreHiddenTrashSiblings) {
    EXPECT_EQ(temp_sibling_name("/a/servers.json", 12), ".__kestrova_trash__tmp_12_servers.json");
    // The byte 0xFF is not valid UTF-8, so the name part falls back to "file".
    EXPECT_EQ(temp_sibling_name("/a/\xFF", 12), ".__kestrova_trash__tmp_12_file");
    const auto long_name = temp_sibling_name("/a/" + std::string(250, 'n'), 1'700'000'000'000);
    EXPECT_LE(long_name.size() + 4, 255u);
    // Shortening must cut the target's name and not the stamp, which still has to be readable from
    // the result.
    EXPECT_EQ(temp_sibling_stamp(long_name), 1'700'000'000'000u);
    EXPECT_EQ(temp_sibling_stamp(".__kestrova_trash__tmp_12_x"), 12u);
    // No digits follow the tmp prefix here, and the next name has the trash prefix without the tmp
    // part; neither yields a stamp.
    EXPECT_EQ(temp_sibling_stamp(".__kestrova_trash__tmp_x"), std::nullopt);
    EXPECT_EQ(temp_sibling_stamp(".__kestrova_trash__X-12"), std::nullopt);
}

// A settings save that dies or fails half-way (the file-size limit stops the write after a few
// bytes) must leave the previous state.json whole.
TEST(AtomicFile, InterruptedSettingsSaveKeepsPreviousFile) {
    struct Case {
        const char* label;
        bool killed;  // SIGXFSZ left at its default kills the writer mid-write
    };
    for (const Case& c : {Case{"failing write", false}, Case{"killed writer", true}}) {
        TempDir dir;
        // The state file lives under XDG_DATA_HOME, so this keeps the test away from the user's
        // real settings. The child inherits it through fork.
        testing::ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
        const PersistentState before{false, std::nullopt, true, "de", true};
        ASSERT_TRUE(save_persistent_state(before));
        const auto state_file = dir / "com.kestrova.app/state.json";
        const auto old_text = testing::read_file(state_file);

        // The size limit and the signal setting belong to a process, so they are applied in a
        // child and the parent can go on writing files normally.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With SIGXFSZ ignored, a write past the limit returns an error, so the save itself
            // has to notice and report it.
            if (!c.killed) ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Each field differs from the earlier state, and the 500-character string alone
            // exceeds the 16-byte limit. _exit ends the child without running the test program's
            // exit handlers; status 3 means that the save reported failure.
            PersistentState after{true, std::string(500, 'u'), false, "en", false};
            ::_exit(save_persistent_state(after) ? 0 : 3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (c.killed) {
            EXPECT_TRUE(WIFSIGNALED(status)) << c.label;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 3) << c.label;
        }
        EXPECT_EQ(testing::read_file(state_file), old_text) << c.label;
        auto loaded = load_persistent_state();
        ASSERT_TRUE(loaded) << c.label;
        EXPECT_EQ(*loaded, before) << c.label;
    }
}

}  // namespace
}  // namespace kestrova
