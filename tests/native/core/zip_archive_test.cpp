/*
 * Round-trip and failure checks for the zip writer and reader, run on real files in a temporary
 * folder. Entries are queued on a ZipWriter and finish() puts the archive on disk, so a test calls
 * it before opening the result with ZipReader. Entries are then looked up by index, in the order
 * they were added, and their data is pushed chunk by chunk into a sink that can stop the read.
 * Damaged and encrypted archives are made by altering the bytes of a good one. Failures come back
 * as a Result with a code and message.
 */
#include "core/zip_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

using testing::FixtureEntry;
using testing::TempDir;

ZipAddOptions at_time(std::time_t mtime) {
    ZipAddOptions options;
    options.mtime = mtime;
    return options;
}

ZipAddOptions with_mode(std::uint32_t mode) {
    ZipAddOptions options;
    options.unix_mode = mode;
    return options;
}

ZipAddOptions stored() {
    ZipAddOptions options;
    options.compression = ZipCompression::Store;
    return options;
}

// Collects one entry's chunks in order. EXPECT is used because gtest's ASSERT macros need a void
// function; after a failed read the caller gets whatever arrived before the error.
std::string read_all(const ZipReader& reader, std::uint64_t index) {
    std::string out;
    auto result = reader.read_entry(index, [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        return {};
    });
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return out;
}

TEST(ZipArchive, WrittenEntriesReadBackWithNamesSizesAndKinds) {
    TempDir dir;
    const auto archive = dir / "a.zip";
    const std::string big(200'000, 'x');
    testing::write_file(dir / "disk.txt", "from disk");
    {
        auto writer = ZipWriter::create(archive);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->add_directory("Addon/", at_time(1'700'000'000)));
        ASSERT_TRUE(writer->add_bytes("Addon/Big.lua", big, at_time(1'700'000'000)));
        ASSERT_TRUE(writer->add_file("Addon/Disk.txt", dir / "disk.txt"));
        // A trailing backslash must mark a directory just as a slash does, even through add_bytes;
        // entry 3 is checked for that below.
        ASSERT_TRUE(writer->add_bytes("Addon\\Sub\\", ""));
        // A symlink entry is one whose mode has the S_IFLNK type bits, with the link's target path
        // as its data. Reading entry 4 therefore gives "Addon/Big.lua", not the contents of that
        // file.
        ASSERT_TRUE(writer->add_bytes("link", "Addon/Big.lua", with_mode(S_IFLNK | 0777)));
        // The byte 0xff is never valid UTF-8, so this name shows that names come back byte for
        // byte, without conversion or replacement.
        ASSERT_TRUE(writer->add_bytes("raw\xff name", "r", stored()));
        ASSERT_TRUE(writer->finish());
    }
    auto reader = ZipReader::open(archive);
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_EQ(reader->entry_count(), 6u);

    auto dir_entry = reader->entry(0).value();
    EXPECT_EQ(dir_entry.name, "Addon/");
    EXPECT_TRUE(dir_entry.is_directory);

    auto big_entry = reader->entry(1).value();
    EXPECT_EQ(big_entry.name, "Addon/Big.lua");
    EXPECT_EQ(big_entry.size, big.size());
    EXPECT_LT(big_entry.compressed_size, big.size());  // deflated
    EXPECT_FALSE(big_entry.is_directory);
    EXPECT_FALSE(big_entry.is_symlink);
    EXPECT_EQ(read_all(*reader, 1), big);

    EXPECT_EQ(read_all(*reader, 2), "from disk");
    EXPECT_TRUE(reader->entry(3).value().is_directory);

    auto link = reader->entry(4).value();
    EXPECT_TRUE(link.is_symlink);
    // The mode is optional, so it has to be present before the next line dereferences it.
    ASSERT_TRUE(link.unix_mode);
    EXPECT_TRUE(S_ISLNK(*link.unix_mode));
    EXPECT_EQ(read_all(*reader, 4), "Addon/Big.lua");

    EXPECT_EQ(reader->entry(5).value().name, "raw\xff name");
}

TEST(ZipArchive, ModificationTimeIsKept) {
    TempDir dir;
    auto writer = ZipWriter::create(dir / "t.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.txt", "a", at_time(1'700'000'000)));
    ASSERT_TRUE(writer->finish());
    auto reader = ZipReader::open(dir / "t.zip");
    ASSERT_TRUE(reader);
    // DOS times have a two-second grain and are local time; a day's slack covers any zone.
    EXPECT_NEAR(static_cast<double>(reader->entry(0).value().mtime), 1'700'000'000.0, 86'400.0);
}

TEST(ZipArchive, CrcMismatchIsAReadError) {
    TempDir dir;
    const auto archive = dir / "crc.zip";
    ASSERT_TRUE(testing::write_zip(archive, {{.name = "a.txt", .data = "payload-marker"}}));
    // Both strings are 14 bytes long, so sizes and offsets in the archive still hold and only the
    // checksum disagrees. Opening succeeds for that reason; the damage shows once the data is
    // read.
    testing::patch_bytes(archive, "payload-marker", "payload-MARKER");
    auto reader = ZipReader::open(archive);
    ASSERT_TRUE(reader);
    auto result = reader->read_entry(0, [](std::string_view) -> Result<void> { return {}; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_NE(result.error().message.find("CRC"), std::string::npos) << result.error().message;
}

TEST(ZipArchive, EncryptedEntryIsRefusedWhenOpened) {
    TempDir dir;
    const auto archive = dir / "enc.zip";
    ASSERT_TRUE(testing::write_zip(archive, {{.name = "a.txt", .data = "secret"}}));
    testing::mark_encrypted(archive);
    // Encryption doesn't stop the archive from opening or its entries from being listed. The
    // refusal comes from open_entry, before any data is read.
    auto reader = ZipReader::open(archive);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->entry(0).value().is_encrypted);
    auto stream = reader->open_entry(0);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().code, "IO_ERROR");
}

TEST(ZipArchive, SinkErrorStopsTheRead) {
    TempDir dir;
    ASSERT_TRUE(testing::write_zip(dir / "s.zip", {{.name = "a.txt", .data = std::string(100'000, 'a')}}));
    auto reader = ZipReader::open(dir / "s.zip");
    ASSERT_TRUE(reader);
    int calls = 0;
    auto result = reader->read_entry(0, [&](std::string_view) -> Result<void> {
        ++calls;
        return fail("CAP", "too big");
    });
    // The sink's own error reaches the caller with its code intact, and the count of 1 proves that
    // no chunk follows a refused one.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "CAP");
    EXPECT_EQ(calls, 1);
}

TEST(ZipArchive, OpenFailuresMapToOurCodes) {
    TempDir dir;
    testing::write_file(dir / "not.zip", "this is not an archive at all");
    auto missing = ZipReader::open(dir / "missing.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "NOT_FOUND");
    auto garbage = ZipReader::open(dir / "not.zip");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().code, "IO_ERROR");
    EXPECT_FALSE(garbage.error().message.empty());
}

TEST(ZipArchive, EmptyArchiveIsWrittenAndReadsBack) {
    TempDir dir;
    // A file already at the path must be replaced. By default libzip writes no archive that has no
    // entries, so the empty case needs its own check.
    testing::write_file(dir / "e.zip", "old contents");
    auto writer = ZipWriter::create(dir / "e.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->finish());
    auto reader = ZipReader::open(dir / "e.zip");
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(reader->entry_count(), 0u);
}

TEST(ZipArchive, FinishReportsAWriteFailure) {
    TempDir dir;
    auto writer = ZipWriter::create(dir / "no-such-folder" / "out.zip");
    // Creating the writer and adding entries succeed although the parent folder doesn't exist; the
    // error surfaces only in finish(). Callers must check that result, not just the earlier ones.
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.txt", "a"));
    auto finished = writer->finish();
    ASSERT_FALSE(finished);
    EXPECT_FALSE(finished.error().message.empty());
    // After a failed finish() the writer takes no more entries, and the missing folder hasn't been
    // created along the way.
    EXPECT_FALSE(writer->add_bytes("b.txt", "b"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(ZipArchive, MissingSourceFileFailsAtFinish) {
    TempDir dir;
    auto writer = ZipWriter::create(dir / "out.zip");
    ASSERT_TRUE(writer);
    auto added = writer->add_file("gone.txt", dir / "gone.txt");
    // libzip checks the file either when it is added or when the archive is written.
    if (added) {
        EXPECT_FALSE(writer->finish());
    }
    // Whichever step reports the missing source, no partial archive may be left at the
    // destination.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

TEST(ZipArchive, FinishReportsRisingProgressUpToTheWhole) {
    TempDir dir;
    auto writer = ZipWriter::create(dir / "p.zip");
    ASSERT_TRUE(writer);
    // Three entries of equal size make one entry about a third of the work, so even a first report
    // made after a whole entry would stay under the 0.5 checked below.
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(writer->add_bytes(name, std::string(100'000, *name)));
    std::vector<double> seen;
    ASSERT_TRUE(writer->finish([&](double done) { seen.push_back(done); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), 0.5);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

}  // namespace
}  // namespace kestrova
