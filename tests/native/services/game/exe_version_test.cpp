/*
 * Checks how version text is found in an executable's raw bytes and which files count as the game.
 * Byte strings from the helpers go straight to read_pe_version_string, or are written into temp
 * folders and passed to check_wow_version by path. That function wraps an optional in a result, so
 * a test first requires success and then compares the optional: a rejected file is a success
 * holding nullopt. Later tests put strings around the scan's window and size limits, and the last
 * one links a real PE file to cross-check the handmade bytes.
 */
#include "services/game/exe_version.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "support/temp_dir.hpp"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Widens ASCII to UTF-16LE by putting a zero byte after each character, so "9" becomes the bytes
// 39 00. Characters above 0x7F would not convert correctly this way.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// Just enough of a PE file for the byte scan: the "MZ" start, some filler, and key/value pairs
// laid out as a version resource writes them (key, zero terminator, alignment padding, value).
std::string fake_exe(const std::vector<std::pair<std::string, std::string>>& strings) {
    // The filler is non-zero on purpose: zero bytes are what the reader skips between a key and
    // its value.
    std::string bytes = "MZ" + std::string(64, '\x90');
    for (const auto& [key, value] : strings) {
        bytes += utf16(key) + std::string(4, '\0') + utf16(value) + std::string(2, '\0');
    }
    return bytes + std::string(16, '\xCC');
}

// Tests change copies of this list by index, so the order matters: 0 is the name, 1 the
// description, 2 the product version. The FileVersion differs from the ProductVersion so a result
// shows which key supplied it.
const std::vector<std::pair<std::string, std::string>> kGameStrings = {
    {"ProductName", "World of Warcraft"},
    {"FileDescription", "WoW client"},
    {"ProductVersion", "3,3,5,12340"},
    {"FileVersion", "9.9.9"},
};

TEST(PeVersionString, ReadsAfterKeySkippingZeroUnits) {
    const auto data = fake_exe({{"ProductVersion", "  3, 3, 5, 12340 "}});
    EXPECT_EQ(read_pe_version_string(data, "ProductVersion"), "3, 3, 5, 12340");
    EXPECT_EQ(read_pe_version_string(data, "FileVersion"), "");

    // The value is 98 letters, two spaces and "tail". Cutting it at 100 characters and then
    // trimming leaves just the 98 letters, which is the expected result.
    const auto long_value = std::string(98, 'x') + "  tail";
    EXPECT_EQ(read_pe_version_string(fake_exe({{"FileVersion", long_value}}), "FileVersion"), std::string(98, 'x'));

    // The first occurrence wins, even outside the version resource.
    const auto early = "MZ" + utf16("ProductName") + std::string(2, '\0') + utf16("Other") + std::string(2, '\0') +
                       fake_exe({{"ProductName", "World of Warcraft"}});
    EXPECT_EQ(read_pe_version_string(early, "ProductName"), "Other");

    // A lone surrogate becomes U+FFFD; the data may end without a terminator.
    const auto lone = "MZ" + utf16("FileVersion") + std::string("\0\0\x01\xD8" "1\0", 6);
    // After the key come one zero unit, the unit 0xD801 with no partner, and "1". The explicit
    // length 6 keeps the embedded zeros, and the split literal stops the hex escape from
    // swallowing the digit.
    EXPECT_EQ(read_pe_version_string(lone, "FileVersion"), "\xEF\xBF\xBD" "1");
}

TEST(PeVersionString, MarkerAndCleaning) {
    EXPECT_TRUE(mentions_world_of_warcraft("The WORLD OF WARCRAFT client"));
    EXPECT_FALSE(mentions_world_of_warcraft("World  of Warcraft"));
    EXPECT_EQ(clean_version_text("3,3,5,12340"), "3.3.5.12340");
    // Commas turn into dots and the outer spaces go, but the spaces inside the text stay.
    EXPECT_EQ(clean_version_text(" 3, 3, 5, 12340 "), "3. 3. 5. 12340");
    EXPECT_EQ(clean_version_text("   "), std::nullopt);
}

class CheckWowVersion : public ::testing::Test {
protected:
    // Puts the executable in a new numbered folder per call, so a marker folder made for one case
    // cannot make another case pass. An empty marker leaves the executable alone in its folder.
    fs::path game(std::string_view marker, std::string_view exe_name, const std::string& bytes) {
        const auto folder = dir / ("g" + std::to_string(++m_count));
        fs::create_directories(folder);
        if (!marker.empty()) fs::create_directories(folder / marker);
        testing::write_file(folder / exe_name, bytes);
        return folder / exe_name;
    }
    testing::TempDir dir;

private:
    int m_count = 0;
};

TEST_F(CheckWowVersion, Table) {
    auto blank_product = kGameStrings;
    // With only spaces for a product version, the lookup has to move on to FileVersion, hence the
    // expected 9.9.9.
    blank_product[2].second = "   ";
    auto not_the_game = kGameStrings;
    not_the_game[0].second = "Some Tool";
    // Copied from not_the_game, so the product name no longer matches and the description alone
    // carries the marker text.
    auto description_only = not_the_game;
    description_only[1].second = "World of Warcraft Launcher";
    std::string not_mz = fake_exe(kGameStrings);
    not_mz[0] = 'X';

    struct Case {
        const char* label;
        fs::path exe;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"lower-case wtf beside it", game("wtf", "Wow.exe", fake_exe(kGameStrings)), "3.3.5.12340"},
        {"no game folder beside it", game("", "Wow.exe", fake_exe(kGameStrings)), std::nullopt},
        {"blank product version", game("Data", "Wow.exe", fake_exe(blank_product)), "9.9.9"},
        {"no marker text", game("Data", "Wow.exe", fake_exe(not_the_game)), std::nullopt},
        {"marker in description", game("Data", "Wow.exe", fake_exe(description_only)), "3.3.5.12340"},
        {"capital extension", game("Interface", "WOW.EXE", fake_exe(kGameStrings)), "3.3.5.12340"},
        {"two-letter extension", game("Data", "Wow.ex", fake_exe(kGameStrings)), std::nullopt},
        {"no extension", game("Data", "Wow", fake_exe(kGameStrings)), std::nullopt},
        {"no MZ start", game("Data", "Wow.exe", not_mz), std::nullopt},
        {"one byte", game("Data", "Wow.exe", "M"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto version = check_wow_version(c.exe.string());
        ASSERT_TRUE(version) << c.label;
        EXPECT_EQ(*version, c.version) << c.label;
    }
    // An empty path, a bare file name, a file that does not exist and a directory are answered
    // with nullopt, not with an error.
    for (const std::string& text : {std::string(""), std::string("Wow.exe"), (dir / "missing.exe").string(),
                                   dir.path().string()}) {
        auto version = check_wow_version(text);
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(*version, std::nullopt) << text;
    }
}

// The file is scanned in windows of 1 MiB: keys, padding and values that cross a window's edge
// read as they do from the whole file in memory.
TEST_F(CheckWowVersion, WindowEdgesReadLikeTheWholeFile) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto key = [](std::string_view name, std::size_t zeros, std::string_view value) {
        return utf16(name) + std::string(zeros, '\0') + utf16(value) + std::string(2, '\0');
    };
    // Filler up to `offset`, then the pieces.
    const auto file_with = [](std::size_t offset, const std::string& pieces) {
        std::string bytes = "MZ";
        // Growing the string to the given offset makes the first piece start exactly there,
        // whatever the length of the "MZ" start.
        bytes.resize(offset, '\x90');
        return bytes + pieces;
    };
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::string> version;
    };
    // The ProductName entry takes 22 + 2 + 34 + 2 = 60 bytes. Starting 40 bytes before the 1 MiB
    // edge, its value begins 16 bytes before the edge and runs across it, and the next key starts
    // 20 bytes after it. Starting 7 bytes before the edge, the key itself is split in the middle
    // of a UTF-16 unit.
    const Case cases[] = {
        {"key across the edge",
         file_with(kMiB - 7, key("ProductName", 2, "World of Warcraft") + key("ProductVersion", 2, "1,2,3")), "1.2.3"},
        {"padding longer than a window",
         file_with(kMiB - 40, key("ProductName", 2, "World of Warcraft") + key("ProductVersion", 3 * kMiB / 2, "4,5,6")),
         "4.5.6"},
        {"value across the edge",
         file_with(kMiB - 40, key("ProductName", 2, "World of Warcraft") + key("ProductVersion", 4, "7.8.9.12340")),
         "7.8.9.12340"},
        {"key at the very end of the file",
         file_with(kMiB + 3, key("ProductName", 2, "World of Warcraft") + key("FileVersion", 2, "2.0") + utf16("ProductVersion")),
         "2.0"},
        // One zero byte, then "9" as UTF-16: read in units from the key's end, that is U+3900.
        {"odd padding shifts the units",
         file_with(2 * kMiB - 1, key("ProductName", 2, "World of Warcraft") + utf16("ProductVersion") + std::string("\0", 1) + utf16("9")),
         "\xE3\xA4\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The oracle: the same bytes scanned whole in memory.
        auto in_memory = clean_version_text(read_pe_version_string(c.bytes, "ProductVersion"));
        // Falls back to FileVersion when ProductVersion cleans to nothing, as for the key that
        // ends the file with no value after it.
        if (!in_memory) in_memory = clean_version_text(read_pe_version_string(c.bytes, "FileVersion"));
        // Tests the oracle against the written answer first, so the file scan and the memory scan
        // cannot agree on a wrong value unnoticed.
        EXPECT_EQ(in_memory, c.version);
        const auto version = check_wow_version(game("Data", "Wow.exe", c.bytes).string());
        ASSERT_TRUE(version);
        EXPECT_EQ(*version, in_memory);
    }
}

// A file posing as a huge game (sparse, 8 GiB) is scanned only over its first 128 MiB: what
// lies beyond is never read, neither a key nor the end of a padding run.
TEST_F(CheckWowVersion, HugeFilesAreScannedOnlyAtTheirStart) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const auto sparse_exe = [&](const std::string& head, std::uint64_t tail_at, const std::string& tail) {
        const auto exe = game("Data", "Wow.exe", head);
        // Opening for both reading and writing keeps the head already in the file; an output-only
        // stream would truncate it. Seeking past the end and writing there leaves a hole that
        // reads as zeros.
        std::ofstream out(exe, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(tail_at));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        out.close();
        // The stream must be closed first so the tail is on file before the size is extended to 8
        // GiB.
        fs::resize_file(exe, 8 * 1024 * kMiB);
        return exe;
    };
    const auto name = "MZ" + utf16("ProductName") + std::string(2, '\0') + utf16("World of Warcraft") + std::string(2, '\0');
    struct Case {
        const char* label;
        fs::path exe;
        std::optional<std::string> version;
    };
    // The marker text is at the start in these cases, so only the version's place decides. At 100
    // MiB it is inside the limit and at 200 MiB outside. In the last case the key is at the start,
    // but the zeros after it run on past 128 MiB before a value appears.
    const Case cases[] = {
        {"version inside the scanned part", sparse_exe(name, 100 * kMiB, utf16("FileVersion") + std::string(2, '\0') + utf16("1.2")), "1.2"},
        {"version beyond it", sparse_exe(name, 200 * kMiB, utf16("FileVersion") + std::string(2, '\0') + utf16("1.2")), std::nullopt},
        {"padding running past it", sparse_exe(name + utf16("FileVersion"), 200 * kMiB, utf16("1.2")), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = check_wow_version(c.exe.string());
        ASSERT_TRUE(version) << c.label;
        EXPECT_EQ(*version, c.version) << c.label;
    }
}

// Runs a program found through PATH with the given working folder and waits for it. Returns its
// exit code, or -1 if it could not be started or was ended by a signal. The pointers in args refer
// to argv's strings, which outlive the spawn call.
int run(const std::vector<std::string>& argv, const fs::path& folder) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A genuine PE file whose version resource comes from the resource compiler, not from us.
TEST_F(CheckWowVersion, ReadsRealResourceCompilerOutput) {
    const auto work = dir / "build";
    testing::write_file(work / "version.rc", R"(1 VERSIONINFO
FILEVERSION 3,3,5,12340
PRODUCTVERSION 3,3,5,12340
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "World of Warcraft Retail"
      VALUE "FileVersion", "3, 3, 5, 12340"
      VALUE "ProductName", "World of Warcraft"
      VALUE "ProductVersion", "3.3.5.12340 "
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
)");
    testing::write_file(work / "start.s", ".text\n.globl start\nstart:\n  ret\n");
    // The linker does not create folders, so this one must exist before Wow.exe is written; Data
    // also serves as the game folder beside it.
    fs::create_directories(dir / "wow/Data");
    ASSERT_EQ(run({"x86_64-w64-mingw32-as", "-o", "start.o", "start.s"}, work), 0)
        << "binutils-mingw-w64-x86-64 is missing (scripts/install-deps.sh installs it)";
    ASSERT_EQ(run({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", "-i", "version.rc", "-O", "coff", "-o",
                   "version.o"},
                  work),
              0);
    // The object files are named relative to the build folder the tool runs in, while the output
    // path is absolute because it lies elsewhere.
    ASSERT_EQ(run({"x86_64-w64-mingw32-ld", "--entry=start", "-o", (dir / "wow/Wow.exe").string(), "start.o",
                   "version.o"},
                  work),
              0);
    auto version = check_wow_version((dir / "wow/Wow.exe").string());
    ASSERT_TRUE(version);
    // This can only come from ProductVersion with its trailing space trimmed: the FileVersion text
    // would clean to "3. 3. 5. 12340".
    EXPECT_EQ(*version, "3.3.5.12340");
}

}  // namespace
}  // namespace kestrova
