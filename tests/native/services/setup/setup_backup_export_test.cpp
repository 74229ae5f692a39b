/*
 * Runs the setup backup export from the chosen source folder to the finished archive. The fixture
 * builds a small game folder in a temporary directory and passes in a fake save dialog, an event
 * recorder, a constant clock and archives kept in memory; one test uses the real ZIP writer
 * instead. An export checks the source, asks for the output path, packs the eligible files and
 * closes with a metadata entry. The tests compare the JSON answer, the archive entries and the
 * progress events, and the failure cases also check at which stage the export stopped.
 */
#include "services/setup/setup_backup_export.hpp"

#include <gtest/gtest.h>

#include "services/setup/setup_backup_fakes.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntries;
using testing::RecordingDesktop;
using testing::MemoryArchives;
using testing::RecordingSink;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC

// Keeps the order in which the entries were written, which several tests rely on.
std::vector<std::string> entry_names(const ArchiveEntries& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    return names;
}

class SetupExport : public ::testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so dir must be declared before it; the same holds for output.
    fs::path game = dir / "game";
    fs::path output = dir / "out" / "backup.zip";
    RecordingDesktop desktop;
    RecordingSink events;
    MemoryArchives archives;

    // The executable makes the folder a game folder whichever of WTF and Interface a test adds.
    SetupExport() {
        // The dialog answer has three forms: a path is a choice, an empty optional is a cancel,
        // and an error is a failed dialog. Each test replaces it as needed.
        desktop.pick_answer = std::optional<fs::path>(output);
        write_file(game / "Wow.exe", "MZ");
    }

    json run_from(std::string source, std::optional<std::string> type = std::nullopt) {
        // The ports are built anew for each call but refer to the same fakes, so the dialog calls,
        // events and archives of several runs in one test add up.
        SetupExportPorts ports{&desktop, events, [] { return kNow; }, archives.opener()};
        return setup_manager_export(SetupExportRequest{std::move(source), std::move(type)}, ports);
    }
    json run(std::optional<std::string> type = std::nullopt) {
        return run_from(game.string(), std::move(type));
    }

    // Looks the archive up by output, and at() throws when nothing was written there. A test that
    // saves elsewhere and calls this must change output as well as the dialog answer.
    const ArchiveEntries& entries() { return archives.archives.at(output); }
    // Relies on the metadata being the last entry of the archive.
    json metadata() { return json::parse(entries().back().second); }
};

TEST_F(SetupExport, FullBackupWritesCanonicalEntriesWithMetadataLast) {
    // The folder is written in lower case on purpose: the entries must still begin with "WTF".
    write_file(game / "wtf" / "Config.wtf", "SET a 1");
    write_file(game / "wtf" / "Account" / "ME" / "bindings-cache.wtf", "bind");
    write_file(game / "Interface" / "AddOns" / "Foo" / "Foo.toc", "## Title: Foo");
    write_file(game / "Data" / "common.MPQ", "not backed up");

    const json answer = run();

    // Both sides are compared as text, so the order of the keys counts and not only their values.
    EXPECT_EQ(answer.dump(), json({{"success", true},
                                   {"outputPath", output.string()},
                                   {"bytes", 0},
                                   {"backupType", "full"},
                                   {"includedPaths", {"WTF", "Interface"}}})
                                 .dump());
    auto names = entry_names(entries());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.back(), "setup.kestrova");
    names.pop_back();
    // Only the first two names are sorted. The third stays where it was, so the check still proves
    // that WTF is packed before Interface.
    std::sort(names.begin(), names.begin() + 2);  // listing order within WTF is the file system's
    EXPECT_EQ(names, (std::vector<std::string>{"WTF/Account/ME/bindings-cache.wtf", "WTF/Config.wtf",
                                               "Interface/AddOns/Foo/Foo.toc"}));
    // The stored metadata is the JSON text indented by two blanks.
    EXPECT_EQ(entries().back().second, metadata().dump(2));
    EXPECT_EQ(metadata().dump(), json({{"app", "Kestrova"},
                                       {"appVersion", "2.0.7"},
                                       {"backupType", "full"},
                                       {"createdAt", "2023-11-14T22:13:20.000Z"},
                                       {"includedPaths", {"WTF", "Interface"}},
                                       {"schema", "kestrova.setup.backup.v1"},
                                       {"sourceWowDir", game.string()}})
                                     .dump());
}

// Unlike the HTTP method, the backup type is not trimmed to a common case: "Simple" quietly gives
// a full backup and is not an error. The answer, the metadata and the proposed file name must all
// state the type really used.
TEST_F(SetupExport, BackupTypeIsSimpleOnlyForTheExactText) {
    write_file(game / "WTF" / "Config.wtf", "SET a 1");
    write_file(game / "WTF" / "Account" / "ME" / "x.lua", "x");
    write_file(game / "WTF" / "Other.wtf", "not in a simple backup");
    write_file(game / "Interface" / "AddOns" / "Foo" / "Foo.toc", "t");
    const struct {
        std::optional<std::string> argument;
        std::string type;
        json included;
    } cases[] = {
        {"simple", "simple", {"WTF/Config.wtf", "WTF/Account"}},
        {"Simple", "full", {"WTF", "Interface"}},
        {"SIMPLE", "full", {"WTF", "Interface"}},
        {"", "full", {"WTF", "Interface"}},
        {std::nullopt, "full", {"WTF", "Interface"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.value_or("(absent)"));
        const json answer = run(c.argument);
        EXPECT_EQ(answer["backupType"], c.type);
        EXPECT_EQ(answer["includedPaths"], c.included);
        EXPECT_EQ(metadata()["backupType"], c.type);
        EXPECT_EQ(desktop.saves.back().file_name, "kestrova-setup-" + c.type + "-2023-11-14_22-13.zip");
    }
    // Other.wtf and the whole Interface folder stay out, and Config.wtf comes before the files of
    // Account.
    run("simple");
    EXPECT_EQ(entry_names(entries()),
              (std::vector<std::string>{"WTF/Config.wtf", "WTF/Account/ME/x.lua", "setup.kestrova"}));
}

TEST_F(SetupExport, SimpleBackupWithoutAccountHoldsOnlyConfig) {
    // The name on disk differs in case from the one in the archive; the file is found all the same
    // and stored as "WTF/Config.wtf".
    write_file(game / "WTF" / "config.WTF", "SET a 1");
    const json answer = run("simple");
    EXPECT_EQ(answer["includedPaths"], json({"WTF/Config.wtf"}));
    EXPECT_EQ(entries(),
              (ArchiveEntries{{"WTF/Config.wtf", "SET a 1"}, {"setup.kestrova", metadata().dump(2)}}));
}

TEST_F(SetupExport, EmptyInterfaceIsListedWithoutEntriesAndLinksAreSkipped) {
    fs::create_directories(game / "Interface");
    write_file(dir / "elsewhere" / "secret.txt", "outside");
    // An empty folder produces no entry, and neither do the two links below, so WTF is listed in
    // the answer but adds nothing to the archive.
    fs::create_directories(game / "WTF" / "Empty");
    fs::create_directory_symlink(dir / "elsewhere", game / "WTF" / "Linked");
    fs::create_symlink(dir / "elsewhere" / "secret.txt", game / "WTF" / "linked.txt");
    const json answer = run();
    EXPECT_EQ(answer["includedPaths"], json({"WTF", "Interface"}));
    EXPECT_EQ(entry_names(entries()), (std::vector<std::string>{"setup.kestrova"}));
}

TEST_F(SetupExport, LinkedSettingsFolderIsBackedUpUnderItsCanonicalName) {
    write_file(dir / "shared-wtf" / "Config.wtf", "shared");
    fs::create_directories(game);
    // Here the link is the settings folder itself, which is followed, in contrast to links lying
    // inside it as in the test above.
    fs::create_directory_symlink(dir / "shared-wtf", game / "wtf");
    const json answer = run();
    EXPECT_EQ(answer["includedPaths"], json({"WTF"}));
    EXPECT_EQ(entries().front(), (std::pair<std::string, std::string>{"WTF/Config.wtf", "shared"}));
}

// The user's linked Interface and the AddOns linked inside it are backed up where they lead; a link
// below them, a settings file that is a link, and a WTF linked into ~/.config are left out.
TEST_F(SetupExport, UsersLinkedFoldersAreReadWhereTheRuleAllowsAndNoFurther) {
    // HOME points into the temporary directory, so the rule about the home folder is tested on
    // these paths and not on the real user's files.
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    write_file(dir / "home/Shared/addons/Foo/Foo.toc", "## Title: Foo");
    write_file(dir / "home/Shared/interface/FrameXML/x.xml", "xml");
    write_file(dir / "outside/secret.txt", "outside");
    write_file(dir / "home/.config/app/token", "token");
    fs::create_directory_symlink(dir / "home/Shared/addons", dir / "home/Shared/interface/AddOns");
    // This link lies below AddOns, one level deeper than links are followed, so the file it leads
    // to must not turn up in the archive.
    fs::create_directory_symlink(dir / "outside", dir / "home/Shared/addons/Escape");
    fs::create_directory_symlink(dir / "home/Shared/interface", game / "Interface");
    fs::create_directory_symlink(dir / "home/.config", game / "WTF");

    const json full = run();
    EXPECT_EQ(full["includedPaths"], json({"Interface"})) << full.dump();
    // The listing order depends on the file system, so the names are sorted before they are
    // compared.
    auto names = entry_names(entries());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Interface/AddOns/Foo/Foo.toc", "Interface/FrameXML/x.xml",
                                               "setup.kestrova"}));

    // Removes only the link and not the folder it leads to. It has to go before the next line,
    // which would otherwise write through it into .config.
    fs::remove(game / "WTF");
    write_file(game / "WTF/Account/ME/a.lua", "a");
    fs::create_symlink(dir / "outside/secret.txt", game / "WTF/Config.wtf");
    // The linked Config.wtf is left out without failing the export, because Account alone is
    // enough for a simple backup.
    const json simple = run("simple");
    EXPECT_EQ(simple["includedPaths"], json({"WTF/Account"})) << simple.dump();
    EXPECT_EQ(entry_names(entries()), (std::vector<std::string>{"WTF/Account/ME/a.lua", "setup.kestrova"}));
}

TEST_F(SetupExport, DialogStartsAtTheInstallationRootWithTheProposedName) {
    write_file(game / "Interface" / "AddOns" / "Foo" / "Foo.toc", "t");
    // The source may lie deep inside the installation: from Interface/AddOns the export climbs to
    // the game folder and uses that for the dialog and the metadata.
    const json answer = run_from((game / "Interface" / "AddOns").string());
    // back() on an empty vector is undefined, so the test stops here if no dialog was opened.
    ASSERT_FALSE(desktop.saves.empty());
    EXPECT_EQ(desktop.saves.back().title, "Save Kestrova Setup Backup");
    EXPECT_EQ(desktop.saves.back().start_folder, game);
    EXPECT_EQ(desktop.saves.back().file_name, "kestrova-setup-full-2023-11-14_22-13.zip");
    ASSERT_EQ(desktop.saves.back().filters.size(), 1u);
    EXPECT_EQ(desktop.saves.back().filters[0].name, "ZIP Archive");
    EXPECT_EQ(desktop.saves.back().filters[0].extensions, std::vector<std::string>{"zip"});
    EXPECT_EQ(answer["includedPaths"], json({"Interface"}));
    EXPECT_EQ(metadata()["sourceWowDir"], game.string());
}

TEST_F(SetupExport, CancelledDialogAnswersOnlyTheCancelledShape) {
    write_file(game / "WTF" / "Config.wtf", "x");
    // An empty optional means that the user closed the dialog. The answer then has neither a
    // message nor an error code, and no archive or event may exist.
    desktop.pick_answer = std::optional<fs::path>();
    EXPECT_EQ(run().dump(), R"({"success":false,"canceled":true})");
    EXPECT_TRUE(archives.archives.empty());
    EXPECT_TRUE(events.events().empty());
}

TEST_F(SetupExport, ChosenNameGetsTheZipExtension) {
    write_file(game / "WTF" / "Config.wtf", "x");
    // A foreign extension is replaced and not extended: "mine.tar" becomes "mine.zip", and
    // "my.settings" loses its last part. An extension that already says zip in other letters is
    // kept as typed.
    const struct {
        std::string chosen;
        std::string written;
    } cases[] = {
        {"mine", "mine.zip"},
        {"mine.tar", "mine.zip"},
        {"mine.ZIP", "mine.ZIP"},
        {"my.settings", "my.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        desktop.pick_answer = std::optional<fs::path>(dir / c.chosen);
        const json answer = run();
        EXPECT_EQ(answer["outputPath"], (dir / c.written).string());
        // Checks the disk as well as the fake's own record, since the two are kept apart.
        EXPECT_TRUE(fs::exists(dir / c.written));
        EXPECT_TRUE(archives.archives.contains(dir / c.written));
    }
}

TEST_F(SetupExport, ArchiveSavedInsideTheBackedUpFolderIsNotPackedIntoItself) {
    write_file(game / "WTF" / "Config.wtf", "x");
    // The old archive lies in the folder being packed, under the very path chosen for the new one,
    // so it must be left out.
    write_file(game / "WTF" / "backup.zip", "old archive");
    output = game / "WTF" / "backup.zip";
    desktop.pick_answer = std::optional<fs::path>(output);
    run();
    EXPECT_EQ(entry_names(entries()), (std::vector<std::string>{"WTF/Config.wtf", "setup.kestrova"}));
}

TEST_F(SetupExport, ProgressFollowsTheWrittenShareAndEndsAtHundred) {
    // Four files of equal size make the expected steps computable whatever order the file system
    // lists them in.
    for (const char* name : {"a", "b", "c", "d"})
        write_file(game / "Interface" / name, std::string(1000, 'x'));
    run();
    const auto metadata_size = entries().back().second.size();
    // The metadata counts towards the total, so its size is read from the finished archive.
    const auto total = 4000 + metadata_size;
    std::vector<std::string> expected;
    for (std::uint64_t k = 1; k <= 4; ++k) {
        expected.push_back(
            "setup-manager-export-progress {\"percent\":" + std::to_string(k * 1000 * 99 / total) + "}");
    }
    expected.push_back("setup-manager-export-progress {\"percent\":100}");
    EXPECT_EQ(events.events(), expected);
}

// libzip reads and compresses the files only when the archive is written out: each file's event
// comes once its bytes are in the archive being written, not before the writing starts.
TEST_F(SetupExport, ProgressOfTheZipWriterFollowsTheBytesReallyWritten) {
    constexpr std::size_t kFileSize = 1 << 20;
    std::string noise(kFileSize, '\0');
    std::uint32_t state = 12345;
    // A small generator with a constant start value gives the same bytes on every run; the
    // unsigned product simply wraps, and the shift keeps the top 8 bits. Such bytes hardly
    // compress, so the size of the archive stays close to the amount of data read.
    for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    for (const char* name : {"a", "b", "c", "d"}) write_file(game / "Interface" / name, noise);

    // Measures the output folder at the moment of each event, counting every file in it, so an
    // archive still being written under another name is included.
    struct WatchingSink final : EventSink {
        fs::path folder;
        std::vector<std::pair<unsigned, std::uintmax_t>> seen;  // percent, bytes in the folder then
        void emit(std::string_view, const json& payload) override {
            std::uintmax_t bytes = 0;
            for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
            seen.emplace_back(payload["percent"].get<unsigned>(), bytes);
        }
    } sink;
    sink.folder = output.parent_path();
    fs::create_directories(sink.folder);
    // The real ZIP writer takes the place of the in-memory archives here, with the same constant
    // clock.
    SetupExportPorts ports{&desktop, sink, [] { return kNow; }, zip_backup_archive_opener(kNow)};
    const json answer = setup_manager_export(SetupExportRequest{game.string(), std::nullopt}, ports);
    ASSERT_EQ(answer["success"], true) << answer.dump();

    ASSERT_EQ(sink.seen.size(), 5u);
    for (std::size_t k = 0; k < 4; ++k) {
        // Event k needs at least the k files before it on disk: the last of the four, k = 3, asks
        // for 3 * 1048576 bytes. The file it reports may still be partly buffered, so that one is
        // not demanded.
        EXPECT_GE(sink.seen[k].second, k * kFileSize) << "event " << k << " came before its file was written";
    }
    EXPECT_EQ(sink.seen.back().first, 100u);
}

TEST_F(SetupExport, SmallFilesSendAnEventOnlyWhenThePercentChanges) {
    write_file(game / "WTF" / "big", std::string(100000, 'x'));
    // One byte out of more than 100000 cannot move the percentage by itself, so these files should
    // mostly pass without an event.
    for (const char* name : {"a", "b", "c"}) write_file(game / "WTF" / "small" / name, "1");
    run();
    const auto recorded = events.events();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), "setup-manager-export-progress {\"percent\":100}");
    for (std::size_t i = 1; i < recorded.size(); ++i) EXPECT_NE(recorded[i], recorded[i - 1]);
    // The possible values are 0, if a small file is listed first, then about 98 after the big one,
    // and 100 at the end, so three events are the most there can be.
    EXPECT_LE(recorded.size(), 3u);
}

TEST_F(SetupExport, FailuresAnswerTheFailedShape) {
    write_file(dir / "plain" / "file.txt", "x");
    fs::create_directories(dir / "nothing" / "Data");
    fs::create_directories(dir / "nosettings" / "WTF");
    // The executable lets both folders pass as installations, so they fail only at the later
    // search for settings. "plain" gets none and is refused earlier.
    for (const char* game_folder : {"nothing", "nosettings"}) write_file(dir / game_folder / "Wow.exe", "MZ");
    // The rows follow the checks from an empty path to a folder without settings. "nosettings" has
    // an empty WTF folder, which would do for a full backup, so it is run as a simple one.
    const struct {
        std::string source;
        std::optional<std::string> type;
        std::string code;
        std::string message;
    } cases[] = {
        {"", std::nullopt, "INVALID_PATH", "Path is required."},
        {"relative/game", std::nullopt, "INVALID_PATH", "Path must be an absolute path."},
        {(dir / "missing").string(), std::nullopt, "ENOENT", "Selected source directory does not exist."},
        {(dir / "plain" / "file.txt").string(), std::nullopt, "ENOENT",
         "Selected source directory does not exist."},
        {(dir / "plain").string(), std::nullopt, "INVALID_PATH",
         "Path is not inside a World of Warcraft installation."},
        {(dir / "nothing").string(), std::nullopt, "ENOENT",
         "No eligible settings were found. Expected \"WTF\" and/or \"Interface\" folders."},
        {(dir / "nosettings").string(), "simple", "ENOENT",
         "No eligible settings were found. Expected at least \"WTF/Config.wtf\" or \"WTF/Account\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(run_from(c.source, c.type).dump(),
                  json({{"success", false}, {"message", c.message}, {"errorCode", c.code}}).dump());
    }
    // Each of these failures is found before the dialog opens, so the user is never asked for a
    // file name in vain.
    EXPECT_TRUE(desktop.saves.empty());
}

TEST_F(SetupExport, DialogErrorAndUnwritableOutputAreReported) {
    write_file(game / "WTF" / "Config.wtf", "x");
    // An error from the dialog is passed on with its own message, unlike a cancel, which has none.
    desktop.pick_answer = fail("INVALID_PATH", "The chosen location is not a local file.");
    EXPECT_EQ(run()["message"], "The chosen location is not a local file.");

    // A plain file stands where the output folder would have to be, so the archive cannot be
    // created, whatever rights the user running the test has.
    write_file(dir / "blocker", "a file where a folder is needed");
    desktop.pick_answer = std::optional<fs::path>(dir / "blocker" / "backup.zip");
    const json answer = run();
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["errorCode"], "IO_ERROR");
    EXPECT_TRUE(events.events().empty());
}

TEST_F(SetupExport, PermissionFailuresAreReportedAsEperm) {
    write_file(game / "WTF" / "Config.wtf", "x");
    write_file(game / "Interface" / "secret.lua", "x");
    fs::create_directories(dir / "locked");
    // The other user must be able to enter the temporary directory; without this both cases would
    // fail on the way in and not at the place being tested.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Only the owner may read this file, so the run without privileges cannot pack it.
    fs::permissions(game / "Interface" / "secret.lua", fs::perms::owner_read);
    // Others may list and enter this folder but not create a file in it.
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "open");
    // Everyone may write here, so in the first case the output folder cannot be the cause of the
    // failure.
    fs::permissions(dir / "open", fs::perms::all);
    const struct {
        fs::path output;
        std::string label;
    } cases[] = {
        {dir / "open" / "backup.zip", "unreadable source file"},
        {dir / "locked" / "backup.zip", "unwritable output folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        desktop.pick_answer = std::optional<fs::path>(c.output);
        // The export runs under reduced rights because root would ignore the permission bits set
        // above. Its answer travels back as text through fd.
        const auto outcome = testing::run_unprivileged([&](int fd) {
            testing::report(fd, run().dump());
            return 0;
        });
        ASSERT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(
            outcome.output,
            json({{"success", false}, {"message", "Permission denied (os error 13)"}, {"errorCode", "EPERM"}})
                .dump());
    }
}

// Times are given in UTC. A time before 1970 is raised to zero, so -5 gives the same texts as 0.
// The third row is the last second of a leap day: 951782400 is midnight on 29 February 2000, and
// 86399 seconds later it is 23:59:59.
TEST(SetupExportTimes, UtcTextsFromTheClock) {
    const struct {
        std::int64_t seconds;
        std::string file_name;
        std::string created_at;
    } cases[] = {
        {0, "kestrova-setup-full-1970-01-01_00-00.zip", "1970-01-01T00:00:00.000Z"},
        {-5, "kestrova-setup-full-1970-01-01_00-00.zip", "1970-01-01T00:00:00.000Z"},
        {951782400 + 86399, "kestrova-setup-full-2000-02-29_23-59.zip", "2000-02-29T23:59:59.000Z"},
        {kNow, "kestrova-setup-full-2023-11-14_22-13.zip", "2023-11-14T22:13:20.000Z"},
    };
    for (const auto& c : cases) {
        // The file name stops at the minute and uses a dash in place of the colon, while the
        // created-at text keeps the seconds and always ends in .000, since the clock counts whole
        // seconds.
        EXPECT_EQ(default_backup_file_name("full", c.seconds), c.file_name);
        EXPECT_EQ(backup_created_at(c.seconds), c.created_at);
    }
}

}  // namespace
}  // namespace kestrova
