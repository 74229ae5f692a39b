/*
 * Checks the developer log from the text of one line up to the commands that write it.
 * format_dev_log_line yields either a finished line or nothing, append_dev_log_line puts a line in
 * the file and starts the file over when it would grow past the limit, and write_dev_log is tested
 * through the command channel with a state file that switches it on. The command answers null
 * whether or not a line was written, so these tests judge by the file and not by the answer.
 */
#include "services/app_data/dev_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMarch7 = 1741356309;  // 2025-03-07 14:05:09 UTC

TEST(DevLogLine, FormatsAndFiltersMessages) {
    struct Case {
        const char* level;
        const char* message;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {"info", "  hello \n", "[2025-03-07 14:05:09] [INFO] - hello\n"},
        {"  ", "hi", "[2025-03-07 14:05:09] [LOG] - hi\n"},
        {" eRRor ", "a\nb", "[2025-03-07 14:05:09] [ERROR] - a\nb\n"},
        {"log", "at webpack://src/a.ts and webpack://b",
         "[2025-03-07 14:05:09] [LOG] - at [source]src/a.ts and [source]b\n"},
        {"log", " \t\n", std::nullopt},
        {"WARN", "x", std::nullopt},
        {"console.Warning", "x", std::nullopt},
        {"log", "user PassWord wrong", std::nullopt},
        {"log", "sent Authorization header", std::nullopt},
        {"log", "x-api-key: 1", std::nullopt},
        {"log", "Cookie set", std::nullopt},
        {"log", "pkce Verifier made", std::nullopt},
        {"log", "Bearer abc", std::nullopt},
        {"log", "[HMR] connected", std::nullopt},
        {"log", "Download the React DevTools for a better experience", std::nullopt},
        {"error", "Blocked script execution in 'about:blank' because", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_dev_log_line(c.level, c.message, kMarch7), c.line) << c.level << " / " << c.message;
    }
}

TEST(DevLogLine, ClockBeforeTheEpochCountsAsTheEpoch) {
    // The time of -5 seconds is raised to 0 instead of giving a date in 1969.
    EXPECT_EQ(format_dev_log_line("log", "x", -5), "[1970-01-01 00:00:00] [LOG] - x\n");
}

TEST(DevLogFile, RestartsOnlyWhenTheLineWouldPassTheLimit) {
    struct Case {
        std::uint64_t size_before;
        bool restarted;
    };
    // The line is 11 bytes long. A file of limit - 11 bytes ends exactly at the limit and is kept,
    // while limit - 10 would end one byte over it and is started over.
    const std::string line = "0123456789\n";
    // Sparse files reach the real limit without writing 100 MiB.
    for (const Case& c :
         {Case{0, false}, Case{kDevLogLimitBytes - line.size(), false},
          Case{kDevLogLimitBytes - line.size() + 1, true}, Case{kDevLogLimitBytes + 7, true}}) {
        testing::TempDir dir;
        const auto path = dir / "dev-mode.log";
        // With size 0 no file is made at all, so that case also shows that appending creates it.
        if (c.size_before > 0) {
            testing::write_file(path, "");
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size_before)), 0);
        }
        append_dev_log_line(path, line);
        const auto size = fs::file_size(path);
        if (c.restarted) {
            EXPECT_EQ(size, line.size()) << c.size_before;
            // The content is read back just in this branch, where the file is 11 bytes; in the
            // other one it can be as large as the limit, so its size has to do.
            EXPECT_EQ(testing::read_file(path), line);
        } else {
            EXPECT_EQ(size, c.size_before + line.size()) << c.size_before;
        }
    }
}

class DevLogCommands : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: the variable needs the folder's
    // path, and the channel starts with the variable already set.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().c_str()};
    testing::CommandChannel channel;
    fs::path log() const { return dir / "com.kestrova.app/dev-mode.log"; }
    fs::path state() const { return dir / "com.kestrova.app/state.json"; }
};

TEST_F(DevLogCommands, WritesOnlyInDeveloperModeAndAlwaysAnswersNull) {
    // There is no state file yet, which counts as developer mode being off.
    EXPECT_EQ(channel.call("write_dev_log", {{"level", "log"}, {"message", "off"}}).payload, json(nullptr));
    EXPECT_FALSE(fs::exists(log()));

    // The channel is kept while the state file changes, so the switch must take effect on the next
    // call without a restart.
    testing::write_file(state(), R"({"devMode": true})");
    EXPECT_EQ(channel.call("write_dev_log", {{"level", "log"}, {"message", "one"}}).payload, json(nullptr));
    EXPECT_EQ(channel.call("write_dev_log", {{"level", "info"}, {"message", "token=1"}}).payload,
              json(nullptr));
    EXPECT_EQ(channel.call("write_dev_log", {{"level", "debug"}, {"message", "two"}}).payload, json(nullptr));
    const auto text = testing::read_file(log());
    EXPECT_NE(text.find("[LOG] - one\n"), std::string::npos);
    EXPECT_NE(text.find("[DEBUG] - two\n"), std::string::npos);
    EXPECT_EQ(text.find("token"), std::string::npos);

    // A state file that cannot be parsed turns logging off again: the call still answers null, and
    // the log keeps exactly its earlier text.
    testing::write_file(state(), "{broken");
    EXPECT_EQ(channel.call("write_dev_log", {{"level", "log"}, {"message", "three"}}).payload, json(nullptr));
    EXPECT_EQ(testing::read_file(log()), text);
}

// Whatever stands in place of the log that is no regular file of its own is left as it is, and
// nothing outside the data folder changes; the command still answers null at once.
TEST_F(DevLogCommands, NeverWritesThroughWhatIsPlantedInPlaceOfTheLog) {
    testing::write_file(state(), R"({"devMode": true})");
    const auto outside = dir / "outside";
    struct Case {
        std::string name;
        std::function<void()> plant;
    };
    // The dangling link would let an ordinary open with creation make created.txt outside. Opening
    // a FIFO for writing blocks while nobody reads it, so a careless open would hang this test.
    const Case cases[] = {
        {"link to a file outside", [&] { fs::create_symlink(outside / "victim.txt", log()); }},
        {"dangling link", [&] { fs::create_symlink(outside / "created.txt", log()); }},
        {"link to a folder", [&] { fs::create_directory_symlink(outside, log()); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, so damage done in one cannot show up in the next.
        fs::remove_all(outside);
        testing::write_file(outside / "victim.txt", "victim");
        // Removes a link itself, not its target, and does nothing in the first round, when no log
        // exists.
        fs::remove(log());
        c.plant();
        // The type is taken without following links, so replacing a link with a regular file would
        // be noticed even where the link dangles.
        const auto type_before = fs::symlink_status(log()).type();
        EXPECT_EQ(channel.call("write_dev_log", {{"level", "log"}, {"message", "planted"}}).payload, json(nullptr));
        EXPECT_EQ(fs::symlink_status(log()).type(), type_before);
        // The full listing also catches a new file, such as created.txt, that the check of
        // victim.txt would miss.
        EXPECT_EQ(testing::names_in(outside), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(testing::read_file(outside / "victim.txt"), "victim");
    }
    fs::remove(log());
}

TEST_F(DevLogCommands, PathIsAnsweredWithoutCreatingTheFile) {
    // The folder for the log comes from XDG_DATA_HOME, and asking for the path must leave the disk
    // as it was.
    EXPECT_EQ(channel.call("get_dev_log_path").payload, json(log().string()));
    EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace kestrova
