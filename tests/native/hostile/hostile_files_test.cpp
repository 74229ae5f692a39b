// Hostile file-system layouts against the guarded file commands, the setup import and start-up:
// planted links, folders that only pretend to be a game, and a settings file of any type.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "app/setup_mode.hpp"
#include "core/persistent_state.hpp"
#include "core/safe_delete.hpp"
#include "services/addons/user_files.hpp"
#include "support/command_channel.hpp"
#include "support/recording_desktop.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::FixtureEntry;
using testing::read_file;
using testing::write_file;

// Tests compare this refusal with the program's answer character for character, so a change to the
// guard's wording has to be made here as well.
const std::string kOutside = "Path is outside the WoW installation and application data directories.";

// <tmp>/games/wow is a real installation (Data, Interface/AddOns, WTF, Wow.exe), <tmp>/outside
// holds what no command may touch, <tmp>/home is the user's home and the data folder lives under
// <tmp>/xdg.
class HostileFiles : public ::testing::Test {
  protected:
    // Data together with Wow.exe makes game() count as an installation. SetUp puts nothing but
    // precious.txt into outside(), so a test can compare the whole listing of that folder with
    // this one name.
    void SetUp() override {
        fs::create_directories(game() / "Data");
        fs::create_directories(game() / "Interface/AddOns");
        fs::create_directories(game() / "WTF");
        write_file(game() / "Wow.exe", "MZ");
        write_file(outside() / "precious.txt", "precious");
        fs::create_directories(dir / "home");
        fs::create_directories(data_folder());
        // A test sets pick_answer on desktop, and the open dialog command reaches it through this
        // pointer. The member desktop is declared before channel, so it is destroyed after it and
        // the pointer stays valid.
        channel.context.desktop = &desktop;
    }
    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    fs::path outside() const { return dir / "outside"; }
    fs::path data_folder() const { return dir / "xdg/com.kestrova.app"; }

    InvokeReply call(std::string name, json arguments) {
        return channel.call(std::move(name), std::move(arguments));
    }

    // A setup backup holding `entries` and metadata that lists `included`.
    fs::path backup(const fs::path& path, std::vector<FixtureEntry> entries, const json& included) {
        // The list was taken by value, so adding the metadata entry here leaves the case table of
        // the calling test unchanged.
        entries.push_back({"setup.kestrova", json({{"schema", "kestrova.setup.backup.v1"},
                                                   {"backupType", "simple"},
                                                   {"includedPaths", included}})
                                                 .dump()});
        // Some cases place the archive in a folder that does not exist yet, such as backups in the
        // data folder.
        fs::create_directories(path.parent_path());
        // EXPECT is needed here because ASSERT returns without a value and does not compile in a
        // function that returns a path.
        EXPECT_TRUE(testing::write_zip(path, entries));
        return path;
    }

    // A refused import still comes back as an ok reply. The refusal is in the payload, as success
    // false with an errorCode, which is why ok is expected for accepted and refused archives
    // alike.
    json import(const fs::path& archive) {
        const auto reply =
            call("setup_manager_import", {{"zipPath", archive.string()}, {"targetWowDir", game().string()}});
        EXPECT_TRUE(reply.ok);
        return reply.payload;
    }

    // Members are built in this order: the two environment values below are made from dir, so dir
    // has to stay first.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    testing::RecordingDesktop desktop;
    testing::CommandChannel channel;
};

// Each case plants a link at a different point of the path the import has to write to. The import
// must answer with the link error, and the folders behind the links must stay as they were.
TEST_F(HostileFiles, ImportNeverWritesThroughALinkInTheGameFolder) {
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::vector<FixtureEntry> entries;
        json included;
    };
    const Case cases[] = {
        {"folder link below WTF",
         [&] {
             fs::create_directories(outside() / "account");
             fs::create_directory_symlink(outside() / "account", game() / "WTF/Account");
         },
         {{"WTF/Account/ME/SavedVariables/x.lua", "x"}},
         {"WTF"}},
        {"folder link in another letter case",
         [&] {
             fs::create_directories(outside() / "account");
             // The link is spelled account while the backup says Account. On a case-sensitive file
             // system these are two names, so an import that compared them exactly would create a
             // second folder and succeed. The expected refusal needs a match that ignores case.
             fs::create_directory_symlink(outside() / "account", game() / "WTF/account");
         },
         {{"WTF/Account/x.lua", "x"}},
         {"WTF/Account"}},
        {"file link onto an outside file",
         [&] { fs::create_symlink(outside() / "precious.txt", game() / "WTF/Config.wtf"); },
         {{"WTF/Config.wtf", "SET hostile 1"}},
         {"WTF"}},
        {"dangling file link",
         [&] { fs::create_symlink(outside() / "account/created.txt", game() / "WTF/Config.wtf"); },
         {{"WTF/Config.wtf", "SET hostile 1"}},
         {"WTF/Config.wtf"}},
        {"marker folder linked into the user's settings folder",
         [&] {
             // The name must be free before the link can take it. Plain remove is enough because
             // it deletes an empty folder, and the loop has just created WTF empty.
             fs::remove(game() / "WTF");
             fs::create_directories(dir / "home/.config");
             fs::create_directory_symlink(dir / "home/.config", game() / "WTF");
         },
         {{"WTF/Config.wtf", "SET hostile 1"}},
         {"WTF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not what it points to, so clearing WTF leaves the
        // link targets of the previous case alone. They are cleared separately below.
        fs::remove_all(game() / "WTF");
        fs::create_directories(game() / "WTF");
        fs::remove_all(outside() / "account");
        c.plant();
        // The archive lies in the game folder, a place imports are accepted from, so the refusal
        // has to come from the planted link and not from where the backup is.
        const auto answer = import(backup(game() / "backup.zip", c.entries, c.included));
        EXPECT_EQ(answer["success"], false) << answer.dump();
        EXPECT_EQ(answer["errorCode"], "IO_ERROR");
        // IO_ERROR alone could stem from some other failed file operation. The message ties the
        // refusal to the link.
        EXPECT_NE(answer.value("message", "").find("symbolic link"), std::string::npos) << answer.dump();
        EXPECT_EQ(read_file(outside() / "precious.txt"), "precious");
        EXPECT_FALSE(fs::exists(outside() / "account/created.txt"));
        // The folder is there just for the cases that plant a link to it. For the dangling link
        // its absence is already a pass, as nothing was created on the way to created.txt.
        if (fs::exists(outside() / "account")) {
            EXPECT_TRUE(fs::is_empty(outside() / "account"));
        }
        EXPECT_TRUE(!fs::exists(dir / "home/.config") || fs::is_empty(dir / "home/.config"));
    }
}

TEST_F(HostileFiles, ImportRefusesADeepBackupBeforeWriting) {
    std::string name = "WTF/";
    // The finished name has 4 + 40,000 + 8 = 40,012 bytes. That stays below the 65,535 bytes a ZIP
    // entry name can have, so the archive itself is well formed and the depth is what gets
    // refused.
    for (int i = 0; i < 20'000; ++i) name += "d/";
    name += "deep.lua";
    // The harmless Config.wtf comes before the deep entry. An import that checked each entry just
    // before writing it would leave this file behind, and the empty listing below would catch
    // that.
    const auto answer = import(backup(game() / "deep.zip", {{"WTF/Config.wtf", "SET x 1"}, {name, "x"}}, {"WTF"}));
    EXPECT_EQ(answer["success"], false) << answer.dump();
    EXPECT_EQ(answer["errorCode"], "ZIP_TOO_LARGE");
    EXPECT_EQ(testing::names_in(game() / "WTF"), std::vector<std::string>{});
}

// A folder flipped between a real folder and a link to an outside folder while the page writes
// into it (or rewrites its .toc): whichever the guard saw, the write walks down from the game
// folder and follows no link, so nothing ever lands outside. The verdict does not depend on how the flips interleave.
TEST_F(HostileFiles, AFolderSwappedForALinkNeverRedirectsAWrite) {
    write_file(addons() / "Victim/Victim.toc", "## Version: 1.0\n");
    // The link starts under the name Swap. Each exchange trades it with Victim, so Victim is in
    // turn a real folder and a link to outside().
    fs::create_directory_symlink(outside(), addons() / "Swap");
    std::atomic<bool> done{false};
    // RENAME_EXCHANGE swaps both names in one atomic step. Victim therefore exists at every
    // moment, and a write meets either the folder or the link, not a gap between two renames.
    std::thread flipper([&] {
        while (!done.load()) {
            ::renameat2(AT_FDCWD, (addons() / "Victim").c_str(), AT_FDCWD, (addons() / "Swap").c_str(),
                        RENAME_EXCHANGE);
        }
    });
    struct Write {
        std::string command;
        json arguments;
    };
    // The paths cover a file directly in Victim, folders that the command must first create (Sub,
    // Made/Inner) and the rewrite of an existing file.
    const Write writes[] = {
        {"fs_write", {{"filePath", (addons() / "Victim/Victim.kestrova").string()}, {"contents", "x"}}},
        {"fs_write", {{"filePath", (addons() / "Victim/Sub/t.json").string()}, {"contents", "x"}}},
        {"write_wow_text_file", {{"filePath", (addons() / "Victim/Victim.kestrova").string()}, {"contents", "x"}}},
        {"fs_create_dir", {{"directoryPath", (addons() / "Victim/Made/Inner").string()}}},
        {"update_toc_version", {{"addonPath", (addons() / "Victim").string()}, {"version", "2.0"}}},
    };
    // 150 rounds of 5 commands give 750 chances to hit a flip. The replies are ignored on purpose:
    // a call may succeed or be refused depending on what it met, and both are fine as long as
    // outside() is untouched.
    for (int round = 0; round < 150; ++round) {
        for (const auto& write : writes) call(write.command, write.arguments);
    }
    // The thread must be stopped and joined before the folder is listed. Destroying a thread that
    // is still joinable ends the program, so an ASSERT that returns early must not be put between
    // its start and the join.
    done = true;
    flipper.join();
    EXPECT_EQ(testing::names_in(outside()), std::vector<std::string>{"precious.txt"});
}

// A folder swapped for a link to an outside folder after the delete's check and before it acts:
// the item is moved aside and removed relative to the folder that was checked, reached without
// following a link, so the outside folder keeps everything (no trash item appears there either).
TEST_F(HostileFiles, AFolderSwappedForALinkAfterTheCheckNeverRedirectsADelete) {
    struct Case {
        std::string name;
        fs::path target;
        fs::path swapped;  // the folder that becomes a link to outside()
        bool deleted;      // the answer is success (only the link itself went)
    };
    // In the first three cases the swap changes a folder above the target, so the delete must
    // refuse. In the last the target itself has become the link, and removing that link harms
    // nothing behind it.
    const Case cases[] = {
        {"a file below the swapped folder", addons() / "Victim/file.txt", addons() / "Victim", false},
        {"a folder below the swapped folder", addons() / "Victim/Sub", addons() / "Victim", false},
        {"a file below a swapped AddOns", addons() / "Victim/file.txt", addons(), false},
        {"the swapped folder itself", addons() / "Victim", addons() / "Victim", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides get files of the same names. A delete that followed the link would then find
        // a matching item in outside() and remove it, instead of failing harmlessly on a missing
        // name.
        for (const auto& folder : {outside(), addons() / "Victim"}) {
            write_file(folder / "file.txt", "keep");
            write_file(folder / "Sub/keep.txt", "keep");
        }
        write_file(outside() / "Victim/file.txt", "keep");
        write_file(outside() / "Victim/Sub/keep.txt", "keep");
        const auto before = testing::names_in(outside());
        DeleteSeams seams;
        // Waits that the delete asks for through this seam return at once, which keeps the test
        // fast.
        seams.sleep = [](std::chrono::milliseconds) {};
        // For the target Victim/file.txt the real folder becomes AddOns/Moved and Victim now
        // points to outside(). For the AddOns case the real folder becomes Interface/Moved
        // instead.
        seams.after_check = [&] {
            fs::rename(c.swapped, c.swapped.parent_path() / "Moved");
            fs::create_directory_symlink(outside(), c.swapped);
        };
        const auto answer = delete_user_path(c.target.string(), seams);
        // The reaper has to be idle before outside() is looked at, or a removal still under way
        // could happen after the checks and go unnoticed.
        TrashReaper::global().wait_idle();
        EXPECT_EQ(answer.has_value(), c.deleted) << (answer ? "" : answer.error().message);
        if (!answer) {
            EXPECT_EQ(answer.error().message, "Refusing to delete through a symbolic link: " + c.target.string());
        }
        EXPECT_EQ(testing::names_in(outside()), before);
        EXPECT_EQ(read_file(outside() / "file.txt"), "keep");
        EXPECT_EQ(read_file(outside() / "Sub/keep.txt"), "keep");
        EXPECT_EQ(read_file(outside() / "Victim/file.txt"), "keep");
        // Put the game back as it was.
        fs::remove(c.swapped);
        // The link had to go first, since a folder cannot be renamed onto a link. In the last case
        // the delete has already taken it, and remove just returns false for a missing path.
        fs::rename(c.swapped.parent_path() / "Moved", c.swapped);
        // The next case builds Victim again from nothing, so no leftovers of this one can affect
        // it.
        fs::remove_all(addons() / "Victim");
    }
}

TEST_F(HostileFiles, ImportReadsOnlyArchivesTheUserCouldHandIt) {
    struct Case {
        std::string name;
        fs::path archive;  // where the backup is
        fs::path given;    // the path the page hands over
        bool picked;
        bool accepted;
    };
    fs::create_directories(game() / "Backups");
    // This link dangles until the last case writes its archive to outside()/linked.zip.
    fs::create_symlink(outside() / "linked.zip", game() / "Backups/linked.zip");
    // The picked archive and the one under "anywhere else" share a folder, and the second is tried
    // after the pick. Its refusal shows that picking one file does not open the folder around it.
    const Case cases[] = {
        {"in the game folder", game() / "Backups/a.zip", game() / "Backups/a.zip", false, true},
        {"in the data folder", data_folder() / "backups/a.zip", data_folder() / "backups/a.zip", false, true},
        {"picked in the open dialog", outside() / "picked.zip", outside() / "picked.zip", true, true},
        {"anywhere else", outside() / "other.zip", outside() / "other.zip", false, false},
        {"a game-folder link to an outside file", outside() / "linked.zip", game() / "Backups/linked.zip",
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game() / "WTF");
        fs::create_directories(game() / "WTF");
        // The backup is written to its real place, while the import below gets c.given. The two
        // differ just for the link case, where the given path looks like one in the game folder.
        backup(c.archive, {{"WTF/Config.wtf", "SET restored 1"}}, {"WTF"});
        if (c.picked) {
            // The recording desktop answers the dialog with this file. Going through
            // show_open_dialog matters, because the pick is the one thing that sets this outside
            // archive apart from the refused one.
            desktop.pick_answer = std::optional<fs::path>(c.archive);
            ASSERT_TRUE(call("show_open_dialog", {{"options", {{"properties", {"openFile"}}}}}).ok);
        }
        const auto answer = import(c.given);
        EXPECT_EQ(answer["success"], c.accepted) << answer.dump();
        if (c.accepted) {
            EXPECT_EQ(read_file(game() / "WTF/Config.wtf"), "SET restored 1");
        } else {
            EXPECT_EQ(answer["errorCode"], "INVALID_PATH");
            EXPECT_EQ(answer["message"], kOutside);
            // WTF was emptied at the start of the case, so a Config.wtf here could come from
            // nothing but the refused archive.
            EXPECT_FALSE(fs::exists(game() / "WTF/Config.wtf"));
        }
    }
}

TEST_F(HostileFiles, CopyReplacesALinkAtTheDestinationWithoutFollowingIt) {
    write_file(addons() / "Src/Src.toc", "## Title: Src");
    write_file(addons() / "one.txt", "one");
    write_file(addons() / "other.txt", "other");
    struct Case {
        std::string name;
        fs::path source;
        fs::path link_target;
    };
    const Case cases[] = {
        {"file onto a dangling link", addons() / "one.txt", outside() / "created.txt"},
        {"folder onto a dangling link", addons() / "Src", outside() / "created"},
        {"file onto a link to another game file", addons() / "one.txt", addons() / "other.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto destination = addons() / "Dst";
        // The previous case left a copied file or folder under this name, and a link cannot be
        // created over it.
        fs::remove_all(destination);
        fs::create_symlink(c.link_target, destination);
        const auto reply =
            call("fs_copy", {{"sourcePath", c.source.string()}, {"destinationPath", destination.string()}});
        // A null payload is how fs_copy reports success here. The link does not cause a refusal;
        // it is replaced.
        EXPECT_EQ(reply.payload, json(nullptr)) << reply.payload.dump();
        EXPECT_FALSE(fs::is_symlink(destination));
        // These names would appear if the copy had written through one of the dangling links. The
        // check of other.txt below does the same for the link whose target exists.
        EXPECT_FALSE(fs::exists(outside() / "created.txt"));
        EXPECT_FALSE(fs::exists(outside() / "created"));
        EXPECT_EQ(read_file(addons() / "other.txt"), "other");
        if (fs::is_directory(c.source)) {
            EXPECT_EQ(read_file(destination / "Src.toc"), "## Title: Src");
        } else {
            EXPECT_EQ(read_file(destination), "one");
        }
    }
}

TEST_F(HostileFiles, CopyNeverReplacesTheGameOrDataFolderItself) {
    write_file(addons() / "one.txt", "one");
    // Both destinations pass for places the commands may work in, yet they are the roots
    // themselves. Replacing one by a small text file would lose everything below it.
    for (const auto& destination : {game(), data_folder()}) {
        SCOPED_TRACE(destination.string());
        const auto reply = call("fs_copy", {{"sourcePath", (addons() / "one.txt").string()},
                                            {"destinationPath", destination.string()}});
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(fs::is_directory(destination));
    }
    // Data still being there shows that the game folder was not emptied or removed and created
    // again.
    EXPECT_TRUE(fs::is_directory(game() / "Data"));
}

// Each case lays out a folder R; the guard must take R for a game root only when it looks like one.
TEST_F(HostileFiles, GuardTakesOnlyRealInstallationsForGameRoots) {
    struct Case {
        std::string name;
        fs::path root;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        bool is_root;
    };
    // The trees lie beside game() and the data folder, not below them, so a path can be accepted
    // just because its own R was recognised.
    const auto tree = dir / "trees";
    const Case cases[] = {
        {"Data alone", tree / "a", {"Data"}, {}, false},
        {"Interface alone", tree / "b", {"Interface"}, {}, false},
        {"WTF alone", tree / "c", {"wtf"}, {}, false},
        {"Data with a file named Interface", tree / "d", {"Data"}, {"Interface"}, false},
        {"Data with a non-executable file", tree / "e", {"Data"}, {"readme.txt"}, false},
        {"Data and Interface", tree / "f", {"Data", "Interface"}, {}, true},
        {"data and WTF in other cases", tree / "g", {"data", "wtf"}, {}, true},
        {"Data and Wow.exe", tree / "h", {"Data"}, {"Wow.exe"}, true},
        {"DATA and a client of another name", tree / "i", {"DATA"}, {"WowClassic.EXE"}, true},
        {"the home folder with Data and Interface", dir / "home", {"Data", "Interface"}, {}, false},
        {"an ancestor of the home folder", dir.path(), {"Data", "Interface"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders and files of a case exist only while it runs, so the root check always sees
        // exactly the listed mix plus whatever SetUp put there.
        for (const auto& folder : c.folders) fs::create_directories(c.root / folder);
        for (const auto& file : c.files) write_file(c.root / file, "MZ");
        write_file(c.root / "inner/secret.txt", "secret");
        // The guard gets a file inside R and not R itself, so it has to find the root by looking
        // at the folders above the path.
        const auto guarded = guard_user_path((c.root / "inner/secret.txt").string());
        EXPECT_EQ(guarded.has_value(), c.is_root);
        // The second condition keeps error() from being called on a result that holds a value when
        // the expectation above has already failed.
        if (!c.is_root && !guarded) {
            EXPECT_EQ(guarded.error().message, kOutside);
        }
        // Items are removed one by one, not with the whole root, because the root of the last case
        // is the temporary folder that holds everything else.
        for (const auto& folder : c.folders) fs::remove_all(c.root / folder);
        for (const auto& file : c.files) fs::remove(c.root / file);
        fs::remove_all(c.root / "inner");
    }
}

TEST_F(HostileFiles, AHomeWithADataFolderIsNotExposed) {
    // The lower-case data matches Data when case is ignored. On its own it must not turn the home
    // folder into a game root and open the files in it.
    fs::create_directories(dir / "home/data");
    write_file(dir / "home/.ssh/id_ed25519", "key");
    const auto key = (dir / "home/.ssh/id_ed25519").string();
    for (const auto& [command, arguments] :
         std::vector<std::pair<std::string, json>>{{"fs_read_text", {{"filePath", key}}},
                                                   {"fs_read_base64", {{"filePath", key}}},
                                                   {"fs_delete", {{"targetPath", key}}},
                                                   {"fs_write", {{"filePath", key}, {"contents", "x"}}}}) {
        SCOPED_TRACE(command);
        const auto reply = call(command, arguments);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.payload["message"], kOutside);
    }
    // The key does exist, but the answer for a path outside is false and not an error, so the page
    // learns nothing about files there.
    EXPECT_EQ(call("fs_exists", {{"filePath", key}}).payload, json(false));
    EXPECT_EQ(read_file(dir / "home/.ssh/id_ed25519"), "key");
}

TEST_F(HostileFiles, DeleteAndCopyRefuseDotEndingsBeforeRemovingAnything) {
    write_file(addons() / "Bar/Bar.toc", "## Title: Bar");
    write_file(addons() / "one.txt", "one");
    // With "/.." the target is AddOns itself, and "/Inner/.." leads back to Bar although Inner
    // does not exist. Neither ends in the name of an item that could be removed.
    for (const std::string suffix : {"/.", "/./", "/..", "/Inner/..", "/Inner/./."}) {
        SCOPED_TRACE(suffix);
        // The suffix is joined as text. The path operator / would take "/." for an absolute path
        // and drop everything before it.
        const auto target = (addons() / "Bar").string() + suffix;
        for (const auto& [command, arguments] : std::vector<std::pair<std::string, json>>{
                 {"fs_delete", {{"targetPath", target}}},
                 {"fs_copy",
                  {{"sourcePath", (addons() / "one.txt").string()}, {"destinationPath", target}}}}) {
            const auto reply = call(command, arguments);
            // ASSERT stops at the first command that is accepted, since Bar may be gone by then
            // and later results would mean nothing.
            ASSERT_FALSE(reply.ok) << command;
            EXPECT_EQ(reply.payload["code"], "INVALID_PATH") << command;
            EXPECT_EQ(read_file(addons() / "Bar/Bar.toc"), "## Title: Bar") << command;
        }
    }
    // A "." inside the path still names the item after it.
    write_file(addons() / "Bar/old.lua", "old");
    EXPECT_EQ(call("fs_delete", {{"targetPath", (addons() / "Bar").string() + "/./old.lua"}}).payload,
              json(nullptr));
    EXPECT_FALSE(fs::exists(addons() / "Bar/old.lua"));
    EXPECT_TRUE(fs::exists(addons() / "Bar/Bar.toc"));
}

// Runs `probe` in a child so that a read which blocks or throws cannot take the test run with it:
// the child's exit code (125 for an exception), or minus the signal that ended it (the alarm stops
// a child that hangs).
int run_in_child(const std::function<int()>& probe) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        // The child must leave through _exit. Returning would run the rest of the tests a second
        // time, and a normal exit would run the cleanup of the test program in the child too.
        try {
            ::_exit(probe());
        } catch (...) {
            ::_exit(125);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child stopped by the alarm gives -14 on Linux, and one that overflowed its stack typically
    // -11. The probes return 0, 1 or 3, so neither can be mistaken for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(HostileFiles, StartUpSurvivesAnySettingsFile) {
    const auto state = data_folder() / "state.json";
    struct Case {
        std::string name;
        std::function<void()> plant;
        bool load_fails;  // else the settings load answers the defaults, as for a missing file
    };
    // Opening a FIFO for reading normally blocks until a writer comes, and none does. The link to
    // itself cannot be resolved at all. The million brackets would exhaust the stack of a parser
    // that recurses without a limit.
    const Case cases[] = {
        {"a folder", [&] { fs::create_directories(state / "inner"); }, true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0); }, true},
        {"a link to itself", [&] { fs::create_symlink(state, state); }, false},
        {"a link to a folder", [&] { fs::create_directory_symlink(dir / "home", state); }, true},
        {"bytes that are not UTF-8", [&] { write_file(state, "{\"language\": \"\xff\xfe\"}"); }, true},
        {"JSON nested a million deep", [&] { write_file(state, std::string(1'000'000, '[')); }, true},
        {"a completed setup in the wrong shape", [&] { write_file(state, "[{\"setupCompleted\": true}]"); },
         true},
    };
    SetupModeInputs inputs;
    inputs.arguments = {"kestrova"};
    // Every variable but XDG_DATA_HOME is reported as unset, so the decision does not depend on
    // the machine that runs the test.
    inputs.environment = [this](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return (dir / "xdg").string();
        return std::nullopt;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes a link without following it, so the home folder that one case links to is
        // kept.
        fs::remove_all(state);
        c.plant();
        // Each broken file must lead to setup mode, even the one with setupCompleted true inside
        // an array. A hang, crash or exception gives a different number and fails here too.
        EXPECT_EQ(run_in_child([&] { return decide_setup_mode(inputs) ? 1 : 0; }), 1);
        // The commands that load the settings answer an error; none waits on the file.
        EXPECT_EQ(run_in_child([] { return load_persistent_state() ? 0 : 3; }), c.load_fails ? 3 : 0);
    }
    fs::remove_all(state);
    // The counterpart to the cases above: the same key in a proper object turns setup mode off, so
    // the earlier results came from the damaged files.
    write_file(state, "{\"setupCompleted\": true}");
    EXPECT_EQ(run_in_child([&] { return decide_setup_mode(inputs) ? 1 : 0; }), 0);
}

}  // namespace
}  // namespace kestrova
