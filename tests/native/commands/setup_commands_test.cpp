/*
 * Exports a game's setup to a zip and imports it again through the command channel, checking both
 * the replies and the files. A recording desktop stands in for the save dialog, and its prepared
 * answer decides whether the export gets a path or is cancelled. Archives are read back entry by
 * entry, so names, contents and metadata can be checked apart from the import. The last test
 * chains both commands and compares the restored files with their sources.
 */
#include <gtest/gtest.h>

#include "core/zip_archive.hpp"
#include "services/setup/setup_backup_fakes.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The channel's context holds a plain pointer to desktop, so desktop is declared before channel
// and outlives it.
class SetupBackupCommands : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::RecordingDesktop desktop;
    testing::CommandChannel channel;
    fs::path game = dir / "game";
    fs::path output = dir / "backup.zip";

    SetupBackupCommands() {
        channel.context.desktop = &desktop;
        // The answer is an optional path: one that holds a path means the user picked it, and an
        // empty one means the dialog was cancelled.
        desktop.pick_answer = std::optional<fs::path>(output);
    }
};

struct ReadEntry {
    std::string name;
    std::string bytes;
    ZipEntryInfo info;
};

// Entries come back in archive order, which the tests rely on when they index them. If the archive
// cannot be opened, the loop condition keeps the reader from being used and the list stays empty.
std::vector<ReadEntry> read_archive(const fs::path& path) {
    auto reader = ZipReader::open(path);
    EXPECT_TRUE(reader) << reader.error().message;
    std::vector<ReadEntry> entries;
    for (std::uint64_t i = 0; reader && i < reader->entry_count(); ++i) {
        ReadEntry entry{{}, {}, *reader->entry(i)};
        entry.name = entry.info.name;
        // The contents may arrive in several chunks, so each is appended; the empty result tells
        // the reader to go on.
        EXPECT_TRUE(reader->read_entry(i, [&](std::string_view chunk) -> Result<void> {
            entry.bytes.append(chunk);
            return {};
        }));
        entries.push_back(std::move(entry));
    }
    return entries;
}

TEST_F(SetupBackupCommands, ExportWritesAZipWithoutTheSourcesTimesOrModes) {
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string binary("\x00\x01\xfe\xff", 4);
    write_file(game / "WTF" / "Config.wtf", "SET a 1");
    write_file(game / "Interface" / "AddOns" / "Foo" / "Foo.bin", binary);
    // A read-only mode and a ten-year-old time would both be visible in the archive if the export
    // copied them from the source.
    fs::permissions(game / "WTF" / "Config.wtf", fs::perms::owner_read);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10);
    fs::last_write_time(game / "WTF" / "Config.wtf", old_time);

    const auto reply = channel.call("setup_manager_export", {{"sourceWowDir", game.string()}});
    ASSERT_TRUE(reply.ok) << reply.payload.dump();
    EXPECT_EQ(reply.payload["outputPath"], output.string());
    EXPECT_EQ(reply.payload["bytes"], fs::file_size(output));

    const auto entries = read_archive(output);
    // Two files plus setup.kestrova, which comes last and lists the included folders.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "WTF/Config.wtf");
    EXPECT_EQ(entries[0].bytes, "SET a 1");
    EXPECT_EQ(entries[1].name, "Interface/AddOns/Foo/Foo.bin");
    EXPECT_EQ(entries[1].bytes, binary);
    EXPECT_EQ(entries[2].name, "setup.kestrova");
    EXPECT_EQ(json::parse(entries[2].bytes)["includedPaths"], json({"WTF", "Interface"}));
    // A day of slack absorbs time zone and rounding differences in zip times and is still far from
    // the ten years of the source.
    const auto recent = std::time(nullptr) - 24 * 3600;
    for (const auto& entry : entries) {
        EXPECT_GT(entry.info.mtime, recent) << entry.name;
        // A regular file with mode 0644, although Config.wtf itself is readable by its owner only.
        EXPECT_EQ(entry.info.unix_mode, 0100644u) << entry.name;
        EXPECT_NE(entry.info.compressed_size, 0u) << entry.name;
    }
}

TEST_F(SetupBackupCommands, ExportAnswersCancelAndRefusesAMissingSource) {
    write_file(game / "WTF" / "Config.wtf", "x");
    fs::create_directories(game / "Interface");
    desktop.pick_answer = std::optional<fs::path>();
    const auto cancelled =
        channel.call("setup_manager_export", {{"sourceWowDir", game.string()}, {"backupType", "simple"}});
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.payload.dump(), R"({"success":false,"canceled":true})");
    const auto refused = channel.call("setup_manager_export", json::object());
    EXPECT_FALSE(refused.ok);
    // This error is a plain string, not an object with a code and a message.
    EXPECT_TRUE(refused.payload.is_string());
}

TEST_F(SetupBackupCommands, ExportWithoutADesktopFailsInTheAnswer) {
    write_file(game / "WTF" / "Config.wtf", "x");
    channel.context.desktop = nullptr;
    const auto reply = channel.call("setup_manager_export", {{"sourceWowDir", game.string()}});
    // The command itself succeeds and reports the failure inside its answer, unlike the missing
    // source folder above.
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.payload["success"], false);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(SetupBackupCommands, ExportThenImportRestoresIdenticalFilesAndCleansUp) {
    testing::ScopedEnv data_home("XDG_DATA_HOME", (dir / "xdg").c_str());
    const fs::path other = dir / "other";
    std::string big;
    // Byte values repeat every 251 positions, which does not line up with power-of-two buffers, so
    // a lost or swapped block would show. The largest product, 199999 * 7919, is about 1.58
    // billion and still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 7919 % 251);
    write_file(game / "WTF" / "Config.wtf", "SET a 1");
    write_file(game / "WTF" / "Account" / "ME" / "SavedVariables" / "Big.lua", big);
    write_file(game / "Interface" / "AddOns" / "Foo" / "Foo.toc", "## Title: Foo");
    write_file(other / "WTF" / "Config.wtf", "SET old 1");
    write_file(other / "Interface" / "AddOns" / "Kept" / "Kept.toc", "kept");
    fs::create_directories(other / "Data");

    const auto exported = channel.call("setup_manager_export", {{"sourceWowDir", game.string()}});
    ASSERT_EQ(exported.payload["success"], true) << exported.payload.dump();
    const auto imported = channel.call("setup_manager_import",
                                       {{"zipPath", output.string()}, {"targetWowDir", other.string()}});
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.payload["restoredPaths"], json({"WTF", "Interface"})) << imported.payload.dump();
    // The import request names only the zip and the target, so the source folder has to come from
    // the backup.
    EXPECT_EQ(imported.payload["sourceWowDir"], game.string());

    for (const char* relative :
         {"WTF/Config.wtf", "WTF/Account/ME/SavedVariables/Big.lua", "Interface/AddOns/Foo/Foo.toc"}) {
        EXPECT_EQ(read_file(other / relative), read_file(game / relative)) << relative;
    }
    // The import merges into the target: Config.wtf is replaced, while an addon that is not in the
    // backup stays.
    EXPECT_EQ(read_file(other / "Interface" / "AddOns" / "Kept" / "Kept.toc"), "kept");
    EXPECT_FALSE(fs::exists(other / "setup.kestrova"));
    // The iterator throws if the folder does not exist, so this also needs the import to have used
    // the data folder.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "xdg")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("temp_setup_import_")) << entry.path();
    }
}

}  // namespace
}  // namespace kestrova
