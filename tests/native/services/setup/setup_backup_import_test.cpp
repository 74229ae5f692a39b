/*
 * Runs setup_manager_import on a real temporary folder tree and checks the JSON answer, the files
 * on disk or both. Most tests unpack from archives held in memory, which makes odd contents easy
 * to build, while a smaller group writes true zip files and uses extract_zip_archive. The import
 * unpacks into a temporary folder below the data folder and then restores the listed paths into
 * the game, so several tests also check that the data folder ends up empty. The last test covers
 * is_restorable_backup_path by itself.
 */
#include "services/setup/setup_backup_import.hpp"

#include <gtest/gtest.h>

#include "core/zip_archive.hpp"
#include "services/addons/zip_extract.hpp"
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
using testing::read_file;
using testing::RecordingSink;
using testing::TempDir;
using testing::write_file;

// Only the path list varies; the other fields are valid. The parameter is json rather than a list
// of strings so that tests can also pass numbers, an empty array or a bare string.
std::string metadata_with(const json& included) {
    return json({{"app", "Kestrova"},
                 {"backupType", "full"},
                 {"createdAt", "2023-11-14T22:13:20.000Z"},
                 {"includedPaths", included},
                 {"schema", "kestrova.setup.backup.v1"},
                 {"sourceWowDir", "/games/wow"}})
        .dump(2);
}

// The names in a folder, without the fixture's game executable.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "Wow.exe") names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a literal list. The sort is by byte, which puts "Data" before "interface" and "wtf".
    std::sort(names.begin(), names.end());
    return names;
}

// The path fields are built from dir, so dir must stay declared before them.
class SetupImport : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path data = dir / "appdata";
    fs::path target = dir / "target";
    fs::path archive = dir / "backup.zip";
    MemoryArchives archives;
    // Clock value handed to the import through ports(). With this value the temporary folder's
    // name starts with temp_setup_import_1700000000123.
    std::uint64_t millis = 1700000000123;
    // Folders recorded by the extract port in ports(), and by some tests' own ports, in call
    // order.
    std::vector<fs::path> extracted_into;

    SetupImport() {
        fs::create_directories(data);
        // WTF starts out empty, so a file found there later comes from the test's own setup or
        // from the import.
        fs::create_directories(target / "WTF");
        fs::create_directories(target / "Data");
        write_file(target / "Wow.exe", "MZ");
    }

    void make_archive(const fs::path& path, ArchiveEntries entries) {
        // The import checks that the zip exists on disk, so an empty file is placed at the path.
        // The contents come from the memory map under the same path.
        write_file(path, "");
        archives.archives[path] = std::move(entries);
    }

    SetupImportPorts ports() {
        // The folder is recorded before extraction, so an unpack that fails is still listed. The
        // first three callables read the fixture's fields when they are called, and a test can
        // replace a single port in the returned value.
        return SetupImportPorts{[this](const fs::path& zip, const fs::path& folder) -> Result<void> {
                                    extracted_into.push_back(folder);
                                    return archives.extractor()(zip, folder);
                                },
                                [this]() -> Result<fs::path> { return data; }, [this] { return millis; },
                                [](std::string_view path) -> Result<fs::path> { return fs::path(path); }};
    }

    // The paths are passed on as text just as given, so empty and relative ones reach the import's
    // own checks.
    json run(const fs::path& zip, const fs::path& into) {
        return setup_manager_import(SetupImportRequest{zip.string(), into.string()}, ports());
    }
    json run() { return run(archive, target); }
};

TEST_F(SetupImport, ExportedBackupRestoresByteIdenticalFiles) {
    const fs::path source = dir / "source";
    // The length of 11 is needed because the literal starts with a NUL byte, which would otherwise
    // end the string at once. NUL, 0xff and the CRLF pair would each reveal a text conversion on
    // the way.
    const std::string binary("\x00\xff\x10 bytes\r\n", 11);
    write_file(source / "WTF" / "Config.wtf", "SET gxWindow 1");
    write_file(source / "WTF" / "Account" / "ME" / "SavedVariables" / "Foo.lua", binary);
    write_file(source / "Interface" / "AddOns" / "Foo" / "Foo.toc", "## Title: Foo");
    // The old Config.wtf must be replaced, while the Kept addon, which the backup lacks, must
    // stay: a restore merges into existing folders and does not swap them out.
    write_file(target / "WTF" / "Config.wtf", "SET old 1");
    write_file(target / "Interface" / "AddOns" / "Kept" / "Kept.toc", "kept");

    RecordingDesktop desktop;
    desktop.pick_answer = std::optional<fs::path>(archive);
    RecordingSink events;
    // The clock returns 0, which is why createdAt in the import's answer is the epoch. The picked
    // file is the same archive path that run() uses, and this joins the export to the import.
    const json exported =
        setup_manager_export(SetupExportRequest{source.string(), std::nullopt},
                             SetupExportPorts{&desktop, events, [] { return 0; }, archives.opener()});
    ASSERT_EQ(exported["success"], true) << exported.dump();

    const json answer = run();
    // Comparing dumps also fixes the order of the keys, because json keeps them as inserted.
    EXPECT_EQ(answer.dump(), json({{"success", true},
                                   {"restoredPaths", {"WTF", "Interface"}},
                                   {"skippedPaths", json::array()},
                                   {"backupType", "full"},
                                   {"createdAt", "1970-01-01T00:00:00.000Z"},
                                   {"sourceWowDir", source.string()}})
                                 .dump());
    EXPECT_EQ(read_file(target / "WTF" / "Config.wtf"), "SET gxWindow 1");
    EXPECT_EQ(read_file(target / "WTF" / "Account" / "ME" / "SavedVariables" / "Foo.lua"), binary);
    EXPECT_EQ(read_file(target / "Interface" / "AddOns" / "Foo" / "Foo.toc"), "## Title: Foo");
    EXPECT_EQ(read_file(target / "Interface" / "AddOns" / "Kept" / "Kept.toc"), "kept");
    // The metadata file steers the import but is not restored itself.
    EXPECT_FALSE(fs::exists(target / "setup.kestrova"));
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"Data", "Interface", "WTF"}));
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(SetupImport, IncludedPathsDecideWhatIsRestoredOrSkipped) {
    // Listed paths end in one of three ways. "WTF", "interface/AddOns" and "\WTF\Account\" are
    // restored, the last one reported as "WTF/Account". Forms that are not allowed are skipped and
    // reported in their original text, as is "Interface/Missing", which is allowed but has no
    // files in the archive. The number 5 appears in neither list.
    make_archive(archive, {{"WTF/Config.wtf", "config"},
                           {"WTF/Account/ME/a.lua", "a"},
                           {"interface/AddOns/Foo/Foo.toc", "toc"},
                           {"Fonts/font.ttf", "font"},
                           {"setup.kestrova", metadata_with({"WTF", "Fonts", "../WTF", "interface/AddOns", 5,
                                                             " ", "\\WTF\\Account\\", "Interface/Missing",
                                                             "WTF/./Account", "WTF//Account", ""})}});
    const json answer = run();
    EXPECT_EQ(answer["restoredPaths"], json({"WTF", "interface/AddOns", "WTF/Account"}));
    EXPECT_EQ(answer["skippedPaths"],
              json({"Fonts", "../WTF", " ", "Interface/Missing", "WTF/./Account", "WTF//Account", ""}));
    EXPECT_EQ(read_file(target / "interface" / "AddOns" / "Foo" / "Foo.toc"), "toc");
    EXPECT_FALSE(fs::exists(target / "Fonts"));
    // If "../WTF" were followed, it would land here, beside the target.
    EXPECT_FALSE(fs::exists(dir / "WTF"));
}

TEST_F(SetupImport, RestoredItemsJoinExistingFoldersOfAnotherCase) {
    // The fixture's WTF has to go first. On a case-sensitive file system it would sit beside wtf
    // and match the backup's spelling exactly.
    fs::remove_all(target / "WTF");
    write_file(target / "wtf" / "config.wtf", "old");
    write_file(target / "wtf" / "account" / "me" / "old.lua", "old");
    write_file(target / "interface" / "addons" / "Kept" / "Kept.toc", "kept");
    // Each level is matched without regard to case and keeps the name already on disk:
    // "WTF/Account/ME/new.lua" ends up as "wtf/account/me/new.lua", next to old.lua. Names with no
    // match, such as Foo, keep the archive's spelling.
    make_archive(archive, {{"WTF/Config.wtf", "new"},
                           {"WTF/Account/ME/new.lua", "new"},
                           {"Interface/AddOns/Foo/Foo.toc", "toc"},
                           {"setup.kestrova", metadata_with({"WTF", "Interface/AddOns"})}});
    const json answer = run();
    EXPECT_EQ(answer["restoredPaths"], json({"WTF", "Interface/AddOns"}));
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"Data", "interface", "wtf"}));
    EXPECT_EQ(names_in(target / "wtf"), (std::vector<std::string>{"account", "config.wtf"}));
    EXPECT_EQ(read_file(target / "wtf" / "config.wtf"), "new");
    EXPECT_EQ(names_in(target / "wtf" / "account" / "me"), (std::vector<std::string>{"new.lua", "old.lua"}));
    EXPECT_EQ(names_in(target / "interface" / "addons"), (std::vector<std::string>{"Foo", "Kept"}));
}

TEST_F(SetupImport, FolderBelowTheRootRestoresIntoTheRoot) {
    fs::create_directories(target / "Interface" / "AddOns");
    make_archive(archive, {{"WTF/Config.wtf", "new"}, {"setup.kestrova", metadata_with({"WTF"})}});
    // Listed paths are relative to the installation root, not to the picked folder, so WTF lands
    // two levels above the pick.
    const json answer = run(archive, target / "Interface" / "AddOns");
    EXPECT_EQ(answer["restoredPaths"], json({"WTF"}));
    EXPECT_EQ(read_file(target / "WTF" / "Config.wtf"), "new");
    EXPECT_FALSE(fs::exists(target / "Interface" / "AddOns" / "WTF"));
}

// A game whose WTF, Interface and Interface/AddOns are links the user made (a shared AddOns folder
// in a shared Interface): the restore lands in the links' targets, wherever in the game the target
// was picked, and follows no further link.
class SetupImportIntoLinkedGame : public SetupImport {
  protected:
    fs::path game = dir / "home/Games/linked";
    fs::path shared = dir / "home/Shared";
    fs::path outside = dir / "outside";
    // HOME points into the temporary tree, so whatever depends on the user's home sees these
    // folders and not the real account. The game and shared folders lie below it, while outside
    // does not.
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};

    SetupImportIntoLinkedGame() {
        fs::create_directories(game / "Data");
        write_file(game / "Wow.exe", "MZ");
        write_file(shared / "wtf/Config.wtf", "SET old 1");
        write_file(shared / "addons/Kept/Kept.toc", "kept");
        fs::create_directories(shared / "interface");
        // The game's Interface leads to shared/interface, whose own AddOns leads on to
        // shared/addons. A path such as Interface/AddOns/Foo therefore crosses two links.
        fs::create_directory_symlink(shared / "wtf", game / "WTF");
        fs::create_directory_symlink(shared / "interface", game / "Interface");
        fs::create_directory_symlink(shared / "addons", shared / "interface/AddOns");
        fs::create_directories(outside);
        // Escape lies one level below the links that may be followed, and the tests check that its
        // target stays empty.
        fs::create_directory_symlink(outside, shared / "addons/Escape");
    }
};

TEST_F(SetupImportIntoLinkedGame, RestoresThroughTheUsersLinksWhereverTheTargetWasPicked) {
    make_archive(archive, {{"WTF/Config.wtf", "SET new 1"},
                           {"WTF/Account/ME/a.lua", "a"},
                           {"Interface/AddOns/Foo/Foo.toc", "toc"},
                           {"Interface/FrameXML/x.xml", "xml"},
                           {"setup.kestrova", metadata_with({"WTF", "Interface"})}});
    // The picks are the root, a linked folder, a link behind a link, and a real folder reached
    // through both. All must lead back to the game, although the real parents of
    // shared/addons/Kept are not inside it. Rounds after the first also restore over files that
    // earlier rounds wrote.
    for (const auto& picked : {game, game / "Interface", game / "Interface/AddOns", game / "Interface/AddOns/Kept"}) {
        SCOPED_TRACE(picked.string());
        const json answer = run(archive, picked);
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(answer["restoredPaths"], json({"WTF", "Interface"}));
        EXPECT_EQ(read_file(shared / "wtf/Config.wtf"), "SET new 1");
        EXPECT_EQ(read_file(shared / "wtf/Account/ME/a.lua"), "a");
        EXPECT_EQ(read_file(shared / "addons/Foo/Foo.toc"), "toc");
        EXPECT_EQ(read_file(shared / "interface/FrameXML/x.xml"), "xml");
        EXPECT_EQ(read_file(shared / "addons/Kept/Kept.toc"), "kept");
        // A restore that swapped a link for a real folder would cut the game off from its shared
        // files.
        EXPECT_TRUE(fs::is_symlink(game / "WTF"));
        EXPECT_TRUE(fs::is_symlink(shared / "interface/AddOns"));
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

TEST_F(SetupImportIntoLinkedGame, NoLinkBelowTheLinkedFoldersIsFollowed) {
    // AddOns is itself a link that may be followed, but Escape below it is not. The whole import
    // then fails; the path is not merely listed under skippedPaths.
    make_archive(archive, {{"Interface/AddOns/Escape/evil.lua", "evil"},
                           {"setup.kestrova", metadata_with({"Interface/AddOns"})}});
    const json answer = run(archive, game);
    EXPECT_EQ(answer["success"], false) << answer.dump();
    EXPECT_EQ(answer["errorCode"], "IO_ERROR");
    EXPECT_NE(answer.value("message", "").find("symbolic link"), std::string::npos) << answer.dump();
    EXPECT_TRUE(fs::is_empty(outside));
}

// A linked folder leading into the user's key or settings folders is not the game's: nothing is
// written there, and a target picked through it is no game at all.
TEST_F(SetupImportIntoLinkedGame, LinksTheRuleRefusesAreNotFollowed) {
    const auto keys = dir / "home/.ssh";
    write_file(keys / "id_ed25519", "key");
    // fs::remove deletes the link itself and leaves shared/addons untouched, which frees the name
    // for a link into .ssh.
    fs::remove(shared / "interface/AddOns");
    fs::create_directory_symlink(keys, shared / "interface/AddOns");
    make_archive(archive, {{"Interface/AddOns/id_ed25519", "replaced"},
                           {"setup.kestrova", metadata_with({"Interface"})}});
    const json answer = run(archive, game);
    EXPECT_EQ(answer["success"], false) << answer.dump();
    EXPECT_NE(answer.value("message", "").find("symbolic link"), std::string::npos) << answer.dump();
    const json picked_inside = run(archive, game / "Interface/AddOns");
    EXPECT_EQ(picked_inside["message"], "Path is not inside a World of Warcraft installation.") << picked_inside.dump();
    EXPECT_EQ(read_file(keys / "id_ed25519"), "key");
}

TEST_F(SetupImport, RestoredShapeCarriesOnlyTextMetadata) {
    // backupType is a number and sourceWowDir is missing, so the answer carries neither, while
    // createdAt may be any text and passes through unchanged. WTF is listed but has no files, so
    // it is skipped, and the import still succeeds with nothing restored.
    make_archive(archive, {{"setup.kestrova", json({{"schema", "kestrova.setup.backup.v1"},
                                                    {"includedPaths", {"WTF"}},
                                                    {"backupType", 3},
                                                    {"createdAt", "today"}})
                                                  .dump()}});
    EXPECT_EQ(run().dump(),
              R"({"success":true,"restoredPaths":[],"skippedPaths":["WTF"],"createdAt":"today"})");
}

TEST_F(SetupImport, FailuresAnswerTheFailedShapeAndLeaveNoTemporaryFolder) {
    write_file(dir / "backup.zip.bak", "");
    make_archive(dir / "upper.ZIP", {{"setup.kestrova", metadata_with({"WTF"})}});
    make_archive(dir / "plain.zip", {{"WTF/Config.wtf", "x"}});
    make_archive(dir / "garbled.zip", {{"setup.kestrova", "{not json"}});
    // Bytes that are not UTF-8 fail as a read error with IO_ERROR, whereas garbled.zip holds
    // readable text that fails in parsing with INVALID_BACKUP.
    make_archive(dir / "binary.zip", {{"setup.kestrova", std::string("\xff\xfe", 2)}});
    make_archive(dir / "later.zip",
                 {{"setup.kestrova",
                   json({{"schema", "kestrova.setup.backup.v2"}, {"includedPaths", {"WTF"}}}).dump()}});
    // This schema name differs from the accepted one only in its capitals, so the comparison must
    // respect case.
    make_archive(dir / "cased.zip",
                 {{"setup.kestrova",
                   json({{"schema", "Kestrova.Setup.Backup.V1"}, {"includedPaths", {"WTF"}}}).dump()}});
    make_archive(dir / "empty.zip", {{"setup.kestrova", metadata_with(json::array())}});
    // includedPaths must be a non-empty array; a bare string gets the same schema message as an
    // empty list.
    make_archive(dir / "notarray.zip", {{"setup.kestrova", metadata_with("WTF")}});
    // The entry turns setup.kestrova into a folder, which counts as not found.
    make_archive(dir / "folder.zip", {{"setup.kestrova/inner", "x"}});
    fs::create_directories(dir / "nowow");

    const std::string schema = "Invalid backup metadata schema.";
    const std::string not_found = "Invalid backup: \"setup.kestrova\" file was not found.";
    // No backup.zip is written in this test, so the relative target in the second row must be
    // refused before the archive is looked for. A folder given as the zip counts as a missing
    // file. The extension check ignores case, which lets the two upper.ZIP rows get as far as the
    // checks on the target.
    const struct {
        fs::path zip;
        fs::path into;
        std::string code;
        std::string message;
    } cases[] = {
        {"", target, "INVALID_PATH", "Path is required."},
        {archive, "relative", "INVALID_PATH", "Path must be an absolute path."},
        {dir / "missing.zip", target, "ENOENT", "Backup file does not exist."},
        {target, target, "ENOENT", "Backup file does not exist."},
        {dir / "backup.zip.bak", target, "INVALID_PATH", "Backup file must be a .zip archive."},
        {dir / "upper.ZIP", dir / "gone", "ENOENT", "Target World of Warcraft directory does not exist."},
        {dir / "upper.ZIP", dir / "nowow", "INVALID_PATH",
         "Path is not inside a World of Warcraft installation."},
        {dir / "plain.zip", target, "INVALID_BACKUP", not_found},
        {dir / "folder.zip", target, "INVALID_BACKUP", not_found},
        {dir / "garbled.zip", target, "INVALID_BACKUP",
         "Invalid backup: could not parse \"setup.kestrova\" metadata."},
        {dir / "binary.zip", target, "IO_ERROR", "stream did not contain valid UTF-8"},
        {dir / "later.zip", target, "INVALID_BACKUP", schema},
        {dir / "cased.zip", target, "INVALID_BACKUP", schema},
        {dir / "empty.zip", target, "INVALID_BACKUP", schema},
        {dir / "notarray.zip", target, "INVALID_BACKUP", schema},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip.string() + " -> " + c.into.string());
        EXPECT_EQ(run(c.zip, c.into).dump(),
                  json({{"success", false}, {"message", c.message}, {"errorCode", c.code}}).dump());
        // Rows such as plain.zip fail only after unpacking, so their temporary folder must have
        // been removed again.
        EXPECT_TRUE(fs::is_empty(data));
        EXPECT_EQ(names_in(target), (std::vector<std::string>{"Data", "WTF"}));
    }
    // The same archive succeeds with a good target, so its two failures above came from the
    // targets alone.
    EXPECT_EQ(run(dir / "upper.ZIP", target)["success"], true);
}

TEST_F(SetupImport, ExtractionFailureIsAnsweredAndItsFolderRemoved) {
    make_archive(archive, {{"setup.kestrova", metadata_with({"WTF"})}});
    auto failing = ports();
    // Only the extract port is replaced. It leaves a file behind before it fails, so the cleanup
    // has to remove a folder that is not empty, and its code and message must reach the answer
    // unchanged.
    failing.extract = [this](const fs::path&, const fs::path& folder) -> Result<void> {
        extracted_into.push_back(folder);
        write_file(folder / "partial", "x");
        return fail("ZIP_SLIP", "Archive entry escapes the target folder: ../evil");
    };
    EXPECT_EQ(
        setup_manager_import(SetupImportRequest{archive.string(), target.string()}, failing).dump(),
        R"({"success":false,"message":"Archive entry escapes the target folder: ../evil","errorCode":"ZIP_SLIP"})");
    // One recorded call shows that the import does not repeat a failed unpack.
    ASSERT_EQ(extracted_into.size(), 1u);
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(SetupImport, ImportsAtTheSameMillisecondUsePrivateFolders) {
    make_archive(archive, {{"WTF/Config.wtf", "new"}, {"setup.kestrova", metadata_with({"WTF"})}});
    // A folder of the plain time-stamped name belongs to nobody here and must survive.
    write_file(data / ("temp_setup_import_" + std::to_string(millis)) / "other", "x");
    // The clock stands still between the two runs, so the time stamp alone would give both the
    // same folder name. The import has to add something that differs.
    run();
    run();
    ASSERT_EQ(extracted_into.size(), 2u);
    EXPECT_NE(extracted_into[0], extracted_into[1]);
    for (const auto& folder : extracted_into) {
        EXPECT_EQ(folder.parent_path(), data);
        EXPECT_TRUE(folder.filename().string().starts_with("temp_setup_import_" + std::to_string(millis)));
        // This also proves that neither run used the plain name, because the folder of that name
        // still exists at the end.
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_EQ(read_file(data / ("temp_setup_import_" + std::to_string(millis)) / "other"), "x");
}

TEST_F(SetupImport, TemporaryFolderIsPrivate) {
    make_archive(archive, {{"setup.kestrova", metadata_with({"WTF"})}});
    auto probing = ports();
    fs::perms seen{};
    probing.extract = [&](const fs::path& zip, const fs::path& folder) {
        // The permissions are read during extraction because the folder is gone once the import
        // returns. The expected owner_all is mode 0700, with no access for group or others.
        seen = fs::status(folder).permissions();
        return archives.extractor()(zip, folder);
    };
    setup_manager_import(SetupImportRequest{archive.string(), target.string()}, probing);
    EXPECT_EQ(seen, fs::perms::owner_all);
}

TEST_F(SetupImport, ReadOnlyRootFailsAtTheWriteTestBeforeUnpacking) {
    make_archive(archive, {{"WTF/Config.wtf", "new"}, {"setup.kestrova", metadata_with({"WTF"})}});
    // These bits are 0505, so nobody has write permission. A privileged user would pass such a
    // check regardless, which is why the import goes through run_unprivileged. The outer folder is
    // opened to others so that this user can reach the target.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const auto outcome = testing::run_unprivileged([&](int fd) {
        testing::report(fd, run().dump());
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0);
    const json answer = json::parse(outcome.output);
    EXPECT_EQ(answer["errorCode"], "EPERM");
    EXPECT_EQ(answer["message"], "Permission denied (os error 13)");
    EXPECT_TRUE(extracted_into.empty());
    // The fixture has no Config.wtf, so empty text here means that none was restored.
    EXPECT_EQ(read_file(target / "WTF" / "Config.wtf"), "");
}

TEST_F(SetupImport, UnreadableMetadataIsAnIoErrorEvenForAPermissionFailure) {
    make_archive(archive, {{"setup.kestrova", metadata_with({"WTF"})}});
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The unprivileged user must pass the write test on the target and be able to create a folder
    // below data. Without these open permissions the import would stop before it reached the
    // metadata.
    fs::permissions(target, fs::perms::all);
    fs::permissions(data, fs::perms::all);
    auto unreadable = ports();
    unreadable.extract = [&](const fs::path& zip, const fs::path& folder) -> Result<void> {
        KESTROVA_TRY_VOID(archives.extractor()(zip, folder));
        // With no permission bits, even the file's owner cannot read it. It can still be deleted
        // afterwards, since that depends on the permissions of the folder holding it.
        fs::permissions(folder / "setup.kestrova", fs::perms::none);
        return {};
    };
    const auto outcome = testing::run_unprivileged([&](int fd) {
        testing::report(
            fd,
            setup_manager_import(SetupImportRequest{archive.string(), target.string()}, unreadable).dump());
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0);
    // A denied write to the target is answered with EPERM, but a denied read of the metadata with
    // IO_ERROR, although the message is the same.
    EXPECT_EQ(
        outcome.output,
        json({{"success", false}, {"message", "Permission denied (os error 13)"}, {"errorCode", "IO_ERROR"}})
            .dump());
    EXPECT_TRUE(fs::is_empty(data));
}

// The real extractor, without its waits between attempts.
class SetupImportFromZip : public SetupImport {
  protected:
    // The return type is void because gtest's ASSERT macros need that. A failed ASSERT ends only
    // this helper, not the test that called it.
    void write_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
        auto writer = ZipWriter::create(archive);
        ASSERT_TRUE(writer);
        for (const auto& [name, bytes] : entries) ASSERT_TRUE(writer->add_bytes(name, bytes));
        ASSERT_TRUE(writer->finish());
    }
    // Only the extract port differs from ports(), so the other steps run just as they do with
    // archives held in memory.
    json run_real() {
        auto real = ports();
        real.extract = [this](const fs::path& zip, const fs::path& folder) {
            extracted_into.push_back(folder);
            return extract_zip_archive(zip, folder, ZipExtractSeams{[](std::chrono::milliseconds) {}, {}});
        };
        return setup_manager_import(SetupImportRequest{archive.string(), target.string()}, real);
    }
};

TEST_F(SetupImportFromZip, InvalidArchivesLeaveNoTemporaryFolder) {
    // All cases write to the same archive path, so each one holds a function that is called right
    // before its import. Writing them all up front would leave only the last file.
    const struct {
        std::string label;
        std::function<void()> make;
        std::string code;
    } cases[] = {
        {"not a zip", [&] { write_file(archive, "this is no archive"); }, "IO_ERROR"},
        {"empty file", [&] { write_file(archive, ""); }, "IO_ERROR"},
        {"no metadata",
         [&] {
             write_zip({{"WTF/Config.wtf", "x"}});
         },
         "INVALID_BACKUP"},
        {"traversal",
         [&] {
             write_zip({{"../escaped.txt", "x"}, {"setup.kestrova", metadata_with({"WTF"})}});
         },
         "ZIP_SLIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        extracted_into.clear();
        c.make();
        const json answer = run_real();
        EXPECT_EQ(answer["success"], false);
        EXPECT_EQ(answer["errorCode"], c.code) << answer.dump();
        EXPECT_TRUE(fs::is_empty(data));
        EXPECT_EQ(names_in(target), (std::vector<std::string>{"Data", "WTF"}));
    }
}

TEST_F(SetupImportFromZip, TraversalEntryWritesNothingOutside) {
    // The second entry climbs out of WTF and then out of the unpacking folder, so it would end up
    // at data/escaped.txt; the check on dir covers one level more. The harmless first entry must
    // not reach the target either, because a failed unpack restores nothing.
    write_zip({{"WTF/Config.wtf", "fine"},
               {"WTF/../../escaped.txt", "x"},
               {"/tmp/absolute.txt", "x"},
               {"setup.kestrova", metadata_with({"WTF"})}});
    const json answer = run_real();
    EXPECT_EQ(answer["errorCode"], "ZIP_SLIP") << answer.dump();
    EXPECT_FALSE(fs::exists(data / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_TRUE(fs::is_empty(target / "WTF"));
}

TEST(SetupBackupPaths, RestorableEntries) {
    // Slashes and backslashes at both ends are ignored, and the first part must then be WTF or
    // Interface in any case. "WTFX" fails because the whole part is compared, and "///" because
    // nothing is left. Empty, "." and ".." parts inside a path are refused. The last row needs its
    // length of 7, since the text would otherwise end at the NUL and read "WTF/a".
    const struct {
        std::string text;
        bool restorable;
    } cases[] = {
        {"WTF", true},
        {"wtf/Account", true},
        {"INTERFACE/AddOns/Foo", true},
        {"/WTF/", true},
        {"\\WTF\\Account\\", true},
        {"Fonts", false},
        {"../WTF", false},
        {"WTF/../Fonts", false},
        {"WTF/./x", false},
        {"WTF//x", false},
        {"", false},
        {"///", false},
        {"WTFX", false},
        {std::string("WTF/a\0b", 7), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_restorable_backup_path(c.text), c.restorable) << c.text;
}

}  // namespace
}  // namespace kestrova
