/*
 * Builds small archives, some of them damaged byte by byte, unpacks them into a temporary folder
 * and checks the error code, the files left behind and the waits between attempts. The fixture
 * records waits instead of sleeping, so an empty list shows that a failure was final at once and
 * not retried. Most tests write an archive and extract it in one step; those that patch headers or
 * contents write first, patch, then extract. The last part sends the same work through the command
 * channel, where the locations of archive and target are checked as well.
 */
#include "services/addons/zip_extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::FixtureEntry;
using testing::read_file;
using testing::TempDir;


class ZipExtract : public ::testing::Test {
  protected:
    // The limits are copied at the moment of the call, so a test must change them before it
    // extracts.
    ZipExtractSeams seams() {
        ZipExtractSeams s;
        s.sleep = [this](milliseconds d) { waits.push_back(d); };
        s.limits = limits;
        return s;
    }
    Result<void> extract(const std::vector<FixtureEntry>& entries) {
        // A non-fatal check, because the fatal form returns without a value and cannot be used in
        // a function that returns a result.
        EXPECT_TRUE(testing::write_zip(archive(), entries));
        return extract_zip_archive(archive(), target(), seams());
    }
    fs::path archive() const { return dir / "a.zip"; }
    // The fixture does not create this folder, so a test can tell from its existence whether
    // extraction got as far as writing.
    fs::path target() const { return dir / "out"; }

    TempDir dir;
    std::vector<milliseconds> waits;
    ZipExtractLimits limits;
};

TEST_F(ZipExtract, UnpacksFoldersAndFilesAndOverwritesOnASecondRun) {
    // Covers a folder with its own entry, a file in it, a file whose folder "Deep" has no entry
    // and must be made on the way, and a name with a leading "./".
    const std::vector<FixtureEntry> entries{{.name = "MyAddon/"},
                                            {.name = "MyAddon/MyAddon.toc", .data = "## Title: Mine\n"},
                                            {.name = "MyAddon/Deep/x.lua",
                                             .data = std::string(70'000, 'x'),
                                             .compression = ZipCompression::Deflate},
                                            {.name = "./a.txt", .data = "a"}};
    ASSERT_TRUE(extract(entries));
    // The stale text is longer than the entry, so overwriting it without cutting the file would
    // leave a tail behind.
    testing::write_file(target() / "MyAddon/MyAddon.toc", "stale and longer than the entry");
    ASSERT_TRUE(extract_zip_archive(archive(), target(), seams()));
    EXPECT_EQ(read_file(target() / "MyAddon/MyAddon.toc"), "## Title: Mine\n");
    EXPECT_EQ(read_file(target() / "MyAddon/Deep/x.lua"), std::string(70'000, 'x'));
    EXPECT_EQ(read_file(target() / "a.txt"), "a");
    // Overwriting existing files works at the first attempt and needs no retry.
    EXPECT_TRUE(waits.empty());
}

TEST_F(ZipExtract, BackslashesArePartOfTheName) {
    // A backslash is an ordinary character in a Linux file name, so both items land directly in
    // the target and not in nested folders. A trailing backslash still marks the entry as a
    // folder.
    ASSERT_TRUE(extract({{.name = "MyAddon\\Sub\\"}, {.name = "MyAddon\\Sub\\a.lua", .data = "a"}}));
    EXPECT_TRUE(fs::is_directory(target() / "MyAddon\\Sub\\"));
    EXPECT_EQ(read_file(target() / "MyAddon\\Sub\\a.lua"), "a");
}

TEST_F(ZipExtract, EmptyArchiveCreatesTheTarget) {
    ASSERT_TRUE(extract({}));
    EXPECT_TRUE(fs::is_directory(target()));
}

TEST_F(ZipExtract, SymbolicLinkEntryBecomesARegularFile) {
    // In a ZIP a symbolic link is an entry with the link type in its mode and the link's
    // destination as data. Here that data becomes plain file content, so no link is ever made.
    ASSERT_TRUE(extract({{.name = "link", .data = "/etc/passwd", .unix_mode = S_IFLNK | 0777}}));
    // symlink_status does not follow links, so a link would be seen as one and fail the check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target() / "link")));
    EXPECT_EQ(read_file(target() / "link"), "/etc/passwd");
}

TEST_F(ZipExtract, TraversalNamesAreRefusedAtOnceLeavingNothing) {
    // "a/../b.txt" would end up inside the target and is refused all the same, so extraction is
    // stricter than is_safe_entry_name, which accepts such a name.
    const std::string names[] = {"../evil.lua", "/etc/x", "a/../../b", "a/../b.txt", "x/../../../../tmp/y"};
    for (const auto& name : names) {
        waits.clear();
        fs::remove_all(target());
        // The harmless entry comes first, so checking names one at a time while writing would
        // leave it on disk. The missing target shows that names are checked before the first
        // write.
        auto result = extract({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"}});
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().code, "ZIP_SLIP") << name;
        EXPECT_EQ(result.error().message,
                  "Security Violation: Zip entry attempts path traversal outside AddOns folder.");
        EXPECT_TRUE(waits.empty()) << name;
        EXPECT_FALSE(fs::exists(target())) << name;
        // From the target "out", "../evil.lua" and "a/../../b" would land here, beside it.
        EXPECT_FALSE(fs::exists(dir / "evil.lua"));
        EXPECT_FALSE(fs::exists(dir / "b"));
        EXPECT_FALSE(fs::exists(target() / "b.txt")) << name;
    }
}

// Builds a name of that many "d" folders plus the leaf: nested(2, "f.lua") is "d/d/f.lua", three
// components. With an empty leaf the name ends in a slash and so is a folder entry.
std::string nested(std::size_t folders, std::string_view leaf) {
    std::string name;
    for (std::size_t i = 0; i < folders; ++i) name += "d/";
    return name.append(leaf);
}

// A name's depth is checked on the central directory before anything is made: a deep name costs
// neither a folder on disk nor memory growing with its depth.
TEST_F(ZipExtract, NamesNestedPastTheLimitAreRefusedBeforeWriting) {
    struct Case {
        std::string label;
        std::string name;
        bool refused;
    };
    // The leaf counts as a component, so 63 folders and a file make 64, the most allowed. In the
    // second row "." and the empty part are skipped, leaving 1 + 62 + 1 = 64.
    const Case cases[] = {
        {"64 components", nested(63, "f.lua"), false},
        {"empty and dot parts do not count", "./d//" + nested(62, "f.lua"), false},
        {"65 components", nested(64, "f.lua"), true},
        {"folder entry 65 deep", nested(65, ""), true},
        {"20,000 folders deep", nested(20'000, "f.lua"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        waits.clear();
        fs::remove_all(target());
        const auto result = extract({{.name = "first.txt", .data = "1"}, {.name = c.name, .data = "x"}});
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE");
            EXPECT_EQ(result.error().message, "ZIP archive holds an entry nested more than 64 levels deep");
            // Not even "first.txt" is written, although it comes before the deep entry.
            EXPECT_FALSE(fs::exists(target()));
            EXPECT_TRUE(waits.empty());
        } else {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(read_file(target() / c.name), "x");
            EXPECT_EQ(read_file(target() / "first.txt"), "1");
        }
    }
}

TEST(ZipEntryName, TraversalGuard) {
    struct Case {
        std::string name;
        bool safe;
    };
    // What counts is whether the path climbs above its start at some point. "a/../b" goes to depth
    // 1, 0, 1 and passes; "a/../../b" goes to 1, 0, -1 and fails. Backslashes do not separate
    // parts, and "C:/Windows" is just a relative name here. The NUL case is given its length, or
    // the string would end at the NUL.
    const Case cases[] = {
        {"a.txt", true},        {"./a.txt", true},
        {"a/b/c", true},        {"a/../b", true},
        {"a\\..\\..\\b", true}, {"../x", false},
        {"/etc/x", false},      {"a/../../b", false},
        {"./../x", false},      {std::string("a\0b", 3), false},
        {"//x", false},         {"C:/Windows", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
}

TEST_F(ZipExtract, NameWithNulIsNeverWrittenUnderATruncatedName) {
    ASSERT_TRUE(testing::write_zip(archive(), {{.name = "evil#.lua", .data = "x"}}));
    // Archives are written with a placeholder character and patched afterwards. The replacement
    // has the same nine bytes, so the lengths and offsets in the headers still hold.
    testing::patch_bytes(archive(), "evil#.lua", std::string("evil\0.lua", 9));
    // The reader never hands out the NUL itself (it substitutes it); what matters is that the
    // entry does not land under the name cut at the NUL.
    (void)extract_zip_archive(archive(), target(), seams());
    EXPECT_FALSE(fs::exists(target() / "evil"));
}

TEST_F(ZipExtract, ReaderFailuresAreIoErrorsAtOnce) {
    struct Case {
        const char* label;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*damage)(const fs::path&);
    };
    // The first case changes the data but not its length, so the stored checksum no longer fits.
    // The entry has to be uncompressed for the marker to be found in the file.
    const Case cases[] = {
        {"crc", [](const fs::path& a) { testing::patch_bytes(a, "payload-marker", "payload-MARKER"); }},
        {"encrypted", [](const fs::path& a) { testing::mark_encrypted(a); }},
    };
    for (const auto& c : cases) {
        waits.clear();
        ASSERT_TRUE(testing::write_zip(archive(), {{.name = "a.txt", .data = "payload-marker"}}));
        c.damage(archive());
        auto result = extract_zip_archive(archive(), target(), seams());
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().code, "IO_ERROR") << c.label;
        // A damaged archive would fail the same way again, so no retry is made.
        EXPECT_TRUE(waits.empty()) << c.label;
        // The checksum is known to be wrong only after the data has been read, so the output must
        // not remain under its final name.
        EXPECT_FALSE(fs::exists(target() / "a.txt")) << c.label;
    }
}

TEST_F(ZipExtract, FileEntryNamingAFolderFailsWithoutWritingAFile) {
    // Neither name ends in a slash, so both count as files, yet their last part is a dot and
    // points to a folder. There is no file name to write to.
    for (const std::string name : {"Foo/.", "."}) {
        waits.clear();
        fs::remove_all(target());
        auto result = extract({{.name = "first.txt", .data = "1"}, {.name = name, .data = "x"}});
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().code, "IO_ERROR") << name;
        EXPECT_TRUE(waits.empty()) << name;
        EXPECT_FALSE(fs::exists(target() / "Foo")) << name;
    }
}

TEST_F(ZipExtract, MissingOrFolderArchiveIsNotFoundAtOnce) {
    fs::create_directories(dir / "folder.zip");
    // A link to nothing exists as a directory entry but has no file behind it, so it must be
    // reported like a missing archive.
    fs::create_symlink(dir / "nowhere.zip", dir / "dangling.zip");
    for (const auto& path : {dir / "missing.zip", dir / "folder.zip", dir / "dangling.zip"}) {
        auto result = extract_zip_archive(path, target(), seams());
        ASSERT_FALSE(result);
        // The three kinds share one code and message, with the path as it was given.
        EXPECT_EQ(result.error().code, "ENOENT");
        EXPECT_EQ(result.error().message, "ZIP archive not found: " + path.string());
    }
    EXPECT_TRUE(waits.empty());
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ZipExtract, NeverWritesThroughALinkInTheTarget) {
    testing::write_file(dir / "outside/victim.txt", "keep");
    fs::create_directories(target());
    // The links are in place before extraction, so the entry names themselves are harmless and a
    // check on names alone would let them through.
    fs::create_directory_symlink(dir / "outside", target() / "MyAddon");
    fs::create_symlink(dir / "outside/victim.txt", target() / "file.txt");
    // Tries the ways a link could be followed: overwriting a file behind a linked folder, creating
    // one there, writing to a linked file and making a folder behind a linked one.
    const std::string names[] = {"MyAddon/victim.txt", "MyAddon/new.lua", "file.txt", "MyAddon/Sub/"};
    for (const auto& name : names) {
        auto result = extract({{.name = name, .data = "overwritten"}});
        ASSERT_FALSE(result) << name;
        EXPECT_NE(result.error().message.find("symbolic link"), std::string::npos) << result.error().message;
    }
    EXPECT_EQ(read_file(dir / "outside/victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir / "outside/new.lua"));
    EXPECT_FALSE(fs::exists(dir / "outside/Sub"));
}

TEST_F(ZipExtract, BombOverTheByteCapStopsAtOnceAndLeavesNothing) {
    // The cap is 1 MiB and the second entry unpacks to 4 MiB of zeros, which deflate to very
    // little, so the size of the archive gives no hint.
    limits.max_total_bytes = 1 << 20;
    auto result = extract(
        {{.name = "small.txt", .data = "ok"},
         {.name = "bomb.bin", .data = std::string(4 << 20, '\0'), .compression = ZipCompression::Deflate}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE");
    EXPECT_TRUE(waits.empty());
    // The small entry fits the cap on its own, but it must go as well: a refused archive leaves no
    // part of itself, and no target folder either.
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ZipExtract, CapCountsBytesWrittenNotHeaderSizes) {
    // The cap is for the whole archive: 600 + 600 = 1200 bytes is over 1000, though each entry
    // alone would fit.
    limits.max_total_bytes = 1000;
    // Two entries under the cap each, over it together.
    auto result =
        extract({{.name = "a", .data = std::string(600, 'a')}, {.name = "b", .data = std::string(600, 'b')}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE");
}

TEST_F(ZipExtract, TooManyEntriesIsRefusedBeforeWriting) {
    // The limit is the highest number allowed, so three entries against two are refused, before
    // the first is written.
    limits.max_entries = 2;
    auto result = extract({{.name = "a"}, {.name = "b"}, {.name = "c"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE");
    EXPECT_FALSE(fs::exists(target() / "a"));
}

// A bomb is refused from what the central directory declares, before the target is even made:
// three entries of 3 GiB each on paper, a few bytes on disk.
TEST_F(ZipExtract, DeclaredSizesOverTheCapAreRefusedBeforeWriting) {
    const std::string data(1000, 'A');
    // Sizes are stored with the low byte first: 1000 is 0x3E8, so E8 03 00 00, and 3 GiB is
    // 0xC0000000, so 00 00 00 C0. The patch below looks for both sizes and the name length
    // together, to avoid hitting other bytes. The names must keep their length of ten.
    ASSERT_TRUE(testing::write_zip(archive(), {{.name = "Bomb/a.bin", .data = data},
                                               {.name = "Bomb/b.bin", .data = data},
                                               {.name = "Bomb/c.bin", .data = data}}));
    // Stored entries: compressed 1000, uncompressed 1000, a 10-byte name; the uncompressed size is
    // made to claim 3 GiB in both headers.
    testing::patch_bytes(archive(), std::string("\xE8\x03\0\0\xE8\x03\0\0\x0A\0", 10),
                         std::string("\xE8\x03\0\0\0\0\0\xC0\x0A\0", 10));
    const auto result = extract_zip_archive(archive(), target(), seams());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE");
    // The limits are left at their defaults here, so the message shows the default cap of 2 GiB,
    // against 9 GiB declared.
    EXPECT_EQ(result.error().message, "ZIP archive unpacks to more than 2147483648 bytes");
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_TRUE(waits.empty());
}

// Declared sizes may lie: an entry that inflates past what it declares is stopped, and the
// attempt takes back what it wrote.
TEST_F(ZipExtract, AnEntryInflatingPastItsDeclaredSizeIsStopped) {
    // The target exists beforehand, so the attempt has to remove its own files and cannot simply
    // drop the folder.
    fs::create_directories(target());
    ASSERT_TRUE(testing::write_zip(archive(), {{.name = "ok.lua", .data = "fine"},
                                               {.name = "lie.bin", .data = std::string(100'000, '\0'),
                                                .compression = ZipCompression::Deflate}}));
    // 100,000 (0x186A0) declared as 1,000 in both headers, followed by the 7-byte name's length.
    testing::patch_bytes(archive(), std::string("\xA0\x86\x01\0\x07\0", 6), std::string("\xE8\x03\0\0\x07\0", 6));
    // The declared total is now 4 + 1000 = 1004 bytes, far below the cap, so the check on the
    // central directory passes and only counting while inflating can catch the entry.
    const auto result = extract_zip_archive(archive(), target(), seams());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "ZIP_TOO_LARGE") << result.error().message;
    // "ok.lua" had been unpacked without trouble and is still taken back with the rest.
    EXPECT_TRUE(testing::names_in(target()).empty());
}

// Root ignores permission bits, so the read-only cases run as an unprivileged owner of the tree.
// A read-only file is replaced by the rename at once; a read-only folder fails the first attempt
// and is repaired before the second.
TEST_F(ZipExtract, ReadOnlyItemsAreReplacedOrRepaired) {
    // Opens the temporary folder to other users, so that the unprivileged child can reach the
    // archive and the target inside it.
    fs::permissions(dir.path(), fs::perms(0755));
    ASSERT_TRUE(testing::write_zip(archive(), {{.name = "MyAddon/a.lua", .data = "new"}, {.name = "Locked/b.lua", .data = "new"}}));
    testing::write_file(target() / "MyAddon/a.lua", "old");
    testing::write_file(target() / "Locked/b.lua", "old");
    // Replacing a file by rename needs write permission on its folder, not on the file, so this
    // one is no obstacle. The locked folder on the next line does block the creation of files in
    // it.
    fs::permissions(target() / "MyAddon/a.lua", fs::perms(0444));
    fs::permissions(target() / "Locked", fs::perms(0555));
    for (const auto& p : {target(), target() / "MyAddon", target() / "MyAddon/a.lua", target() / "Locked",
                          target() / "Locked/b.lua"}) {
        // The child must own the items, because only an owner or root may change permission bits,
        // and that is how the locked folder is repaired.
        ASSERT_EQ(::chown(p.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    // The outcome leaves the child only as an exit code and as text on the descriptor, so the
    // waits are collected and compared inside the lambda.
    const auto outcome = testing::run_unprivileged([&](int fd) {
        std::vector<milliseconds> child_waits;
        ZipExtractSeams s;
        s.sleep = [&](milliseconds d) { child_waits.push_back(d); };
        auto result = extract_zip_archive(archive(), target(), s);
        if (!result) testing::report(fd, result.error().message);
        // Exactly one wait of 200 ms proves one failed attempt followed by one that worked; no
        // wait, or a second one, would fail the test.
        return result && child_waits == std::vector<milliseconds>{milliseconds(200)} ? 0 : 1;
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(read_file(target() / "MyAddon/a.lua"), "new");
    EXPECT_EQ(read_file(target() / "Locked/b.lua"), "new");
}

class ExtractZipCommand : public ::testing::Test {
  protected:
    // Lays out a game folder with the addons folder and one archive in it, and a second, equally
    // valid archive outside it. When the second is refused, only its location can be the reason.
    void SetUp() override {
        fs::create_directories(addons());
        fs::create_directories(dir / "games/wow/Data");
        fs::create_directories(dir / "xdg");
        ASSERT_TRUE(
            testing::write_zip(dir / "games/wow/a.zip", {{.name = "MyAddon/MyAddon.toc", .data = "t"}}));
        ASSERT_TRUE(testing::write_zip(dir / "outside.zip", {{.name = "x.txt", .data = "x"}}));
    }
    fs::path addons() const { return dir / "games/wow/Interface/AddOns"; }

    TempDir dir;
    // Declared between the folder it points into and the channel, so the variable is already set
    // when the channel is built.
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
};

TEST_F(ExtractZipCommand, UnpacksGuardedPathsAndRefusesOthers) {
    auto ok = channel.call(
        "extract_zip", {{"zipPath", (dir / "games/wow/a.zip").string()}, {"extractPath", addons().string()}});
    ASSERT_TRUE(ok.ok) << ok.payload.dump();
    // The command has nothing to return, so success is an ok flag with a null payload.
    EXPECT_TRUE(ok.payload.is_null());
    EXPECT_EQ(read_file(addons() / "MyAddon/MyAddon.toc"), "t");

    auto outside = channel.call(
        "extract_zip", {{"zipPath", (dir / "outside.zip").string()}, {"extractPath", addons().string()}});
    ASSERT_FALSE(outside.ok);
    EXPECT_EQ(outside.payload["code"], "INVALID_PATH");

    // The archive is the one accepted above, so it is the target that gets refused, and it must
    // not be created along the way.
    auto outside_target = channel.call("extract_zip", {{"zipPath", (dir / "games/wow/a.zip").string()},
                                                       {"extractPath", (dir / "elsewhere").string()}});
    ASSERT_FALSE(outside_target.ok);
    EXPECT_EQ(outside_target.payload["code"], "INVALID_PATH");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace kestrova
