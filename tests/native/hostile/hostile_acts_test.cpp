// Acts below the game's own folders after the guard has looked: undo staging, the copy, the
// extraction, the permission repairs, the write test, reads, listings, the addon scan, the play
// sessions file and the Config.wtf backup. A folder
// swapped for a link between the check and the act (through each act's seam), or a link planted
// where the app keeps its own folder, must never let an act reach what lies outside the game.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "core/safe_delete.hpp"
#include "services/addons/addon_folder_scan.hpp"
#include "services/addons/addon_permissions.hpp"
#include "services/addons/toc_file.hpp"
#include "services/addons/undo_staging.hpp"
#include "services/addons/user_files.hpp"
#include "services/addons/zip_extract.hpp"
#include "services/game/play_sessions.hpp"
#include "services/game/realmlist.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Everything below a folder: relative path -> contents (or "<dir>", "<link>") and mode.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        const auto relative = entry.path().lexically_relative(root).string();
        std::string what = S_ISLNK(info.st_mode) ? "<link>" : S_ISDIR(info.st_mode) ? "<dir>" : read_file(entry.path());
        tree[relative] = what + " mode " + std::to_string(info.st_mode & 07777);
    }
    return tree;
}

// <tmp>/games/wow is a real installation; <tmp>/outside holds what no act may touch (a copy of
// the game's own layout, so whatever a swapped link leads to has the names the act looks for) and
// <tmp>/home/secret.txt what no act may read. The data folder lives under <tmp>/xdg.
class HostileActs : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(game() / "Data");
        fs::create_directories(addons());
        fs::create_directories(game() / "WTF");
        write_file(game() / "Wow.exe", "MZ");
        write_file(dir / "home/secret.txt", "secret");
        fs::create_directories(data_folder());
        lay_out_outside();
    }
    void TearDown() override { TrashReaper::global().wait_idle(); }

    // A fresh outside tree, and what it holds; each case starts from one, so what an earlier case
    // did to it cannot hide what the next one does.
    void lay_out_outside() {
        fs::remove_all(outside());
        for (const auto& folder : {outside(), outside() / "Victim", outside() / "AddOns", outside() / "AddOns/Victim"}) {
            write_file(folder / "Victim/keep.lua", "keep");
            write_file(folder / "Victim.toc", "## Version: 1.0\n");
            write_file(folder / "keep.lua", "keep");
            write_file(folder / ".__kestrova_writetest_1", "stale");
            write_file(folder / ".kestrova-undo/1-aaaaaaaa/Victim/keep.lua", "keep");
            fs::permissions(folder / "keep.lua", fs::perms(0444));
            fs::permissions(folder / "Victim.toc", fs::perms(0444));
        }
        before = tree_of(outside());
    }

    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    fs::path outside() const { return dir / "outside"; }
    fs::path data_folder() const { return dir / "xdg/com.kestrova.app"; }

    // Moves `folder` aside and leaves a link to `target` in its place (once, however often it runs).
    std::function<void()> swap(const fs::path& folder, const fs::path& target) {
        return [folder, target] {
            if (fs::is_symlink(folder)) return;
            fs::rename(folder, fs::path(folder.string() + ".moved"));
            fs::create_directory_symlink(target, folder);
        };
    }
    void unswap(const fs::path& folder) {
        if (!fs::is_symlink(folder)) return;
        fs::remove(folder);
        fs::rename(fs::path(folder.string() + ".moved"), folder);
    }

    void expect_outside_untouched() { EXPECT_EQ(tree_of(outside()), before); }
    static void expect_refused(const Result<void>& answer) {
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().message.find("symbolic link"), std::string::npos) << answer.error().message;
    }

    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    std::map<std::string, std::string> before;
};

Result<void> as_void(auto answer) {
    if (!answer) return fail(std::move(answer).error());
    return {};
}

UndoSeams quiet_undo(std::function<void()> after_check = {}) {
    UndoSeams seams;
    seams.sleep = [](std::chrono::milliseconds) {};
    seams.after_check = std::move(after_check);
    return seams;
}

// No race is needed: an undo root that is a link is refused by every undo command, and nothing it
// points to is listed, moved into or deleted.
TEST_F(HostileActs, AnUndoRootThatIsALinkIsNeverFollowed) {
    write_file(addons() / "Victim/Victim.toc", "mine");
    const auto undo_root = game() / "Interface/.kestrova-undo";
    fs::create_directory_symlink(outside() / ".kestrova-undo", undo_root);
    const auto text = addons().string();
    const std::pair<std::string, std::function<Result<void>()>> commands[] = {
        {"stale purge", [&] { return purge_stale_addon_undo(text, {}, quiet_undo()); }},
        {"purge", [&] { return purge_staged_addon_folders(text, "1-aaaaaaaa", quiet_undo()); }},
        {"restore", [&] { return as_void(restore_staged_addon_folders(text, "1-aaaaaaaa", quiet_undo())); }},
        {"stage", [&] { return as_void(stage_addon_folders_for_undo(text, {"Victim"}, quiet_undo())); }},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        lay_out_outside();
        expect_refused(command());
        TrashReaper::global().wait_idle();
        expect_outside_untouched();
        EXPECT_TRUE(fs::is_symlink(undo_root));
        EXPECT_EQ(read_file(addons() / "Victim/Victim.toc"), "mine");
        EXPECT_FALSE(fs::exists(addons() / "1-aaaaaaaa"));
    }
}

// AddOns or Interface swapped for a link to an outside folder laid out like them, after the checks:
// staging moves nothing of it into a batch, a restore moves nothing out of it, the purges delete
// nothing in it.
TEST_F(HostileActs, UndoActsNeverFollowAFolderSwappedAfterTheCheck) {
    struct Case {
        std::string name;
        fs::path swapped;
        fs::path target;
        std::function<Result<void>(const UndoSeams&, const std::string& id)> act;
    };
    const auto text = addons().string();
    const Case cases[] = {
        {"stage, AddOns swapped", addons(), outside(),
         [&](const UndoSeams& s, const std::string&) { return as_void(stage_addon_folders_for_undo(text, {"Victim"}, s)); }},
        {"stage, Interface swapped", game() / "Interface", outside(),
         [&](const UndoSeams& s, const std::string&) { return as_void(stage_addon_folders_for_undo(text, {"Victim"}, s)); }},
        {"restore, AddOns swapped", addons(), outside(),
         [&](const UndoSeams& s, const std::string& id) { return as_void(restore_staged_addon_folders(text, id, s)); }},
        {"restore, Interface swapped", game() / "Interface", outside(),
         [&](const UndoSeams& s, const std::string& id) { return as_void(restore_staged_addon_folders(text, id, s)); }},
        {"purge, Interface swapped", game() / "Interface", outside(),
         [&](const UndoSeams& s, const std::string& id) { return purge_staged_addon_folders(text, id, s); }},
        {"stale purge, Interface swapped", game() / "Interface", outside(),
         [&](const UndoSeams& s, const std::string&) { return purge_stale_addon_undo(text, {}, s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out_outside();
        write_file(addons() / "Victim/Victim.toc", "mine");
        write_file(addons() / "Other/Other.toc", "other");
        // A batch staged before, so restore and purge have one; the outside copy has the same id.
        auto staged = stage_addon_folders_for_undo(text, {"Other"}, quiet_undo());
        ASSERT_TRUE(staged) << staged.error().message;
        write_file(outside() / ".kestrova-undo" / staged->undo_id / "Other/keep.lua", "keep");
        write_file(outside() / "AddOns/.kestrova-undo" / staged->undo_id / "Other/keep.lua", "keep");
        before = tree_of(outside());

        expect_refused(c.act(quiet_undo(swap(c.swapped, c.target)), staged->undo_id));
        TrashReaper::global().wait_idle();
        expect_outside_untouched();
        unswap(c.swapped);
        EXPECT_EQ(read_file(addons() / "Victim/Victim.toc"), "mine");
        EXPECT_EQ(read_file(game() / "Interface/.kestrova-undo" / staged->undo_id / "Other/Other.toc"), "other");
        fs::remove_all(game() / "Interface/.kestrova-undo");
        fs::remove_all(outside() / ".kestrova-undo" / staged->undo_id);
        fs::remove_all(outside() / "AddOns/.kestrova-undo" / staged->undo_id);
    }
}

// The copy's destination, the folder above it, or its source swapped for a link after the check:
// nothing outside is deleted or written, and nothing from the home folder lands in the game.
TEST_F(HostileActs, CopyNeverFollowsAFolderSwappedAfterTheCheck) {
    struct Case {
        std::string name;
        fs::path source;
        fs::path destination;
        fs::path swapped;
        fs::path target;
        bool copied;  // only a link at the destination itself is replaced, as a link
    };
    const Case cases[] = {
        {"destination swapped", addons() / "Src", addons() / "Victim", addons() / "Victim", outside() / "Victim", true},
        {"the destination's folder swapped", addons() / "Src", addons() / "Victim", addons(), outside(), false},
        {"source folder swapped", addons() / "Src", addons() / "Dst", addons() / "Src", dir / "home", false},
        {"source file swapped", addons() / "Src/src.lua", addons() / "dst.lua", addons() / "Src", dir / "home", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(addons() / "Src/src.lua", "source");
        write_file(addons() / "Victim/old.lua", "old");
        lay_out_outside();
        CopySeams seams;
        seams.sleep = [](std::chrono::milliseconds) {};
        seams.after_check = swap(c.swapped, c.target);
        const auto answer = copy_user_path(c.source.string(), c.destination.string(), seams);
        TrashReaper::global().wait_idle();
        if (c.copied) {
            EXPECT_TRUE(answer) << answer.error().message;
            EXPECT_EQ(read_file(c.destination / "src.lua"), "source");
        } else {
            expect_refused(answer);
        }
        expect_outside_untouched();
        unswap(c.swapped);
        EXPECT_FALSE(fs::exists(addons() / "Dst/secret.txt"));
        EXPECT_FALSE(fs::exists(addons() / "dst.lua"));
        fs::remove_all(addons());
        fs::create_directories(addons());
    }
}

// The extraction target (or the folder above it) swapped for a link after the check: the archive
// lands nowhere, and an outside file with an entry's name keeps its contents.
TEST_F(HostileActs, ExtractionNeverLandsInAFolderSwappedAfterTheCheck) {
    const auto archive = data_folder() / "Victim.zip";
    ASSERT_TRUE(testing::write_zip(archive, {{"Victim/Victim.toc", "## Version: 9.9\n"}, {"keep.lua", "replaced"}}));
    const std::pair<fs::path, fs::path> cases[] = {
        {addons(), addons()},
        {addons(), game() / "Interface"},
        {addons() / "Victim", addons() / "Victim"},
    };
    for (const auto& [target, swapped] : cases) {
        SCOPED_TRACE(target.string() + " with " + swapped.string() + " swapped");
        write_file(addons() / "Victim/Victim.toc", "## Version: 1.0\n");
        lay_out_outside();
        ZipExtractSeams seams;
        seams.sleep = [](std::chrono::milliseconds) {};
        const auto after_check = swap(swapped, swapped == game() / "Interface" ? outside() : outside() / "AddOns");
        expect_refused(extract_user_zip(archive.string(), target.string(), seams, after_check));
        expect_outside_untouched();
        unswap(swapped);
    }
}

// The archive's folder swapped after the check for one holding another archive of the same name:
// the archive checked is the one unpacked, read through the descriptor opened at the check.
TEST_F(HostileActs, ExtractionReadsTheArchiveItChecked) {
    const std::pair<fs::path, fs::path> cases[] = {
        {data_folder() / "Downloads", dir / "elsewhere"},
        {addons() / "Incoming", dir / "elsewhere"},
    };
    fs::create_directories(dir / "elsewhere");
    ASSERT_TRUE(testing::write_zip(dir / "elsewhere/Victim.zip", {{"stolen.lua", "stolen"}}));
    for (const auto& [folder, other] : cases) {
        SCOPED_TRACE(folder.string());
        fs::create_directories(folder);
        ASSERT_TRUE(testing::write_zip(folder / "Victim.zip", {{"Victim/Victim.toc", "## Version: 9.9\n"}}));
        ZipExtractSeams seams;
        seams.sleep = [](std::chrono::milliseconds) {};
        const auto answer = extract_user_zip((folder / "Victim.zip").string(), addons().string(), seams, swap(folder, other));
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(read_file(addons() / "Victim/Victim.toc"), "## Version: 9.9\n");
        EXPECT_FALSE(fs::exists(addons() / "stolen.lua"));
        unswap(folder);
    }
}

// A permission change, the write test, the .toc version write and a read, each with its folder
// swapped for a link after the check: modes, files and contents outside stay as they were, and
// the read answers nothing of them.
TEST_F(HostileActs, RepairsWriteTestsAndReadsNeverFollowAFolderSwappedAfterTheCheck) {
    struct Case {
        std::string name;
        fs::path swapped;
        fs::path target;
        std::function<Result<void>(std::function<void()>)> act;
        bool answers_null;  // the permission repairs ignore every failure
    };
    const auto victim = addons() / "Victim";
    const auto quiet = [](std::function<void()> after_check) {
        PermissionSeams seams;
        seams.sleep = [](std::chrono::milliseconds) {};
        seams.after_check = std::move(after_check);
        return seams;
    };
    const Case cases[] = {
        {"fix_file_permissions", victim, outside() / "AddOns/Victim",
         [&](auto after) { return fix_file_permissions((victim / "keep.lua").string(), quiet(after)); }, true},
        {"force_fix_permissions", victim, outside() / "AddOns/Victim",
         [&](auto after) { return force_fix_permissions(victim.string(), quiet(after)); }, true},
        {"force_fix_permissions on AddOns", addons(), outside() / "AddOns",
         [&](auto after) { return force_fix_permissions(addons().string(), quiet(after)); }, true},
        {"fix_addons_folder_permissions", addons(), outside() / "AddOns",
         [&](auto after) { return as_void(fix_addons_folder_permissions(game().string(), quiet(after))); }, false},
        {"check_addons_folder_writable", addons(), outside() / "AddOns",
         [&](auto after) { return as_void(check_addons_folder_writable(game().string(), quiet(after))); }, false},
        {"update_toc_version", victim, outside() / "AddOns/Victim",
         [&](auto after) {
             FileWriterSeams seams;
             seams.sleep = [](std::chrono::milliseconds) {};
             return update_toc_version(victim.string(), "2.0", seams, after);
         },
         false},
        {"fs_read_text", victim, dir / "home",
         [&](auto after) { return as_void(read_user_text_file((victim / "secret.txt").string(), {after})); }, false},
        {"fs_read_base64", victim, dir / "home",
         [&](auto after) { return as_void(read_user_file_base64((victim / "secret.txt").string(), {after})); }, false},
        {"fs_read_dir_and_files", victim, dir / "home",
         [&](auto after) { return as_void(list_dir_entries(victim.string(), {after})); }, false},
        {"fs_read_dir on AddOns", addons(), outside() / "AddOns",
         [&](auto after) { return as_void(list_dir_names(addons().string(), {after})); }, false},
        {"read_toc_title", victim, outside() / "AddOns/Victim",
         [&](auto after) { return as_void(read_toc_title((victim / "Victim.toc").string(), {after})); }, false},
        {"read_toc_version", victim, outside() / "AddOns/Victim",
         [&](auto after) { return as_void(read_toc_version((victim / "Victim.toc").string(), {after})); }, false},
        {"read_toc_dependencies, Interface swapped", game() / "Interface", outside(),
         [&](auto after) { return as_void(read_toc_dependencies((victim / "Victim.toc").string(), {after})); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(victim / "keep.lua", "mine");
        write_file(victim / "secret.txt", "mine");
        write_file(victim / "Victim.toc", "## Version: 1.0\n");
        lay_out_outside();
        const auto answer = c.act(swap(c.swapped, c.target));
        if (c.answers_null) {
            EXPECT_TRUE(answer);
        } else {
            expect_refused(answer);
        }
        expect_outside_untouched();
        unswap(c.swapped);
    }
}

// The scan lists AddOns and then reads each addon folder's .toc and tracking file; AddOns or an
// addon folder swapped for a link in between must not make it read the outside twin. AddOns is
// read through the descriptor it was listed through; an addon folder become a link reads as empty.
TEST_F(HostileActs, ScanNeverReadsAFolderSwappedAfterTheListing) {
    struct Case {
        std::string name;
        fs::path swapped;
        fs::path target;
        json toc_version;
        json tracking;
    };
    const auto victim = addons() / "Victim";
    const Case cases[] = {
        {"AddOns swapped", addons(), outside() / "AddOns", "3.0", "ID: mine\n"},
        {"the addon folder swapped", victim, outside() / "AddOns/Victim", "1.0.0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(victim / "Victim.toc", "## Version: 3.0\n");
        write_file(victim / "Victim.kestrova", "ID: mine\n");
        lay_out_outside();
        write_file(outside() / "AddOns/Victim/Victim.kestrova", "ID: stolen\n");
        before = tree_of(outside());

        const auto scan = scan_addon_folder_metadata(addons().string(), {swap(c.swapped, c.target)});
        ASSERT_TRUE(scan) << scan.error().message;
        ASSERT_EQ(scan->folders, std::vector<std::string>{"Victim"});
        const json entry = scan->results.at(0);
        EXPECT_EQ(entry["tocVersion"], c.toc_version);
        EXPECT_EQ(entry["kestrovaContent"], c.tracking);
        expect_outside_untouched();
        unswap(c.swapped);
    }
}

// A .toc or tracking file that is a link (to another game's file, or to a secret in the home
// folder) is no file of the addon: the scan reads neither, and sends none of it to the page.
TEST_F(HostileActs, ScanNeverReadsThroughALinkInAnAddonFolder) {
    const auto victim = addons() / "Victim";
    write_file(victim / "keep.lua", "mine");
    fs::create_symlink(outside() / "AddOns/Victim/Victim.toc", victim / "Victim.toc");
    fs::create_symlink(dir / "home/secret.txt", victim / "Victim.kestrova");
    const auto scan = scan_addon_folder_metadata(addons().string());
    ASSERT_TRUE(scan) << scan.error().message;
    const json entry = scan->results.at(0);
    EXPECT_EQ(entry["tocVersion"], "1.0.0");
    EXPECT_EQ(entry["tocExists"], false);
    EXPECT_EQ(entry["kestrovaContent"], nullptr);
    EXPECT_EQ(entry["kestrovaExists"], false);
}

// The sessions file lives in GameSessions beside the executable: a GameSessions or sessions.json
// link planted there, or GameSessions swapped for a link after the check, is refused; another
// program's sessions.json at the link's end is neither read nor replaced.
TEST_F(HostileActs, SessionsFileNeverFollowsALink) {
    const auto exe = (game() / "Wow.exe").string();
    const auto sessions = game() / "GameSessions";
    const std::string theirs =
        R"([{"startTime":"2024-01-01T10:00:00.000Z","endTime":"2024-01-01T11:00:00.000Z","durationMinutes":60}])";
    struct Case {
        std::string name;
        fs::path planted;  // a link to `target` made before the call; empty: none
        fs::path swapped;  // swapped for a link to `target` after the check; empty: none
        fs::path target;
        std::function<Result<json>(const std::function<void()>&)> act;
    };
    const auto clear = [&](const auto& after) { return clear_sessions(exe, after); };
    const auto remove_first = [&](const auto& after) { return delete_session(exe, 0, after); };
    const auto load = [&](const auto& after) { return load_sessions(exe, after); };
    const Case cases[] = {
        {"clear through a planted GameSessions", sessions, {}, outside(), clear},
        {"load through a planted GameSessions", sessions, {}, outside(), load},
        {"clear through a planted sessions.json", sessions / "sessions.json", {}, outside() / "sessions.json", clear},
        {"delete, GameSessions swapped", {}, sessions, outside(), remove_first},
        {"clear, GameSessions swapped", {}, sessions, outside(), clear},
        {"load, GameSessions swapped", {}, sessions, outside(), load},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sessions);
        fs::remove_all(fs::path(sessions.string() + ".moved"));
        write_file(sessions / "mine.txt", "mine");
        lay_out_outside();
        write_file(outside() / "sessions.json", theirs);
        before = tree_of(outside());
        if (!c.planted.empty()) {
            fs::remove_all(c.planted);
            fs::create_symlink(c.target, c.planted);
        }
        std::function<void()> after_check;
        if (!c.swapped.empty()) after_check = swap(c.swapped, c.target);

        const auto answer = c.act(after_check);
        if (answer) {
            ADD_FAILURE() << "answered " << answer->dump();
        } else {
            EXPECT_EQ(answer.error().code, "IO_ERROR");
            EXPECT_NE(answer.error().message.find("through a symbolic link"), std::string::npos)
                << answer.error().message;
        }
        expect_outside_untouched();
        if (!c.swapped.empty()) unswap(c.swapped);
    }
}

// The realm list writes go from the game's Data and WTF down by descriptor: a link at the locale
// folder, realmlist.wtf or Config.wtf, or Data or WTF swapped for a link after the check, is
// refused; nothing outside is written, and nothing of it is read into the game.
TEST_F(HostileActs, RealmlistWritesNeverFollowALink) {
    struct Case {
        std::string name;
        std::string version;
        fs::path link;     // planted before the call, leading to `target`; empty: none
        fs::path swapped;  // swapped after the check for a link to `target`; empty: none
        fs::path target;
    };
    const auto data = game() / "Data";
    const auto wtf = game() / "WTF";
    const Case cases[] = {
        {"Data swapped", "wotlk", {}, data, outside()},
        {"WTF swapped", "legion", {}, wtf, outside()},
        {"WTF swapped after Data was written", "mop", {}, wtf, outside()},
        {"a linked locale folder", "wotlk", data / "enUS", {}, outside() / "Victim"},
        {"a linked locale folder in another case", "tbc", data / "ENus", {}, outside() / "Victim"},
        {"a linked realmlist.wtf", "wotlk", data / "enUS/realmlist.wtf", {}, outside() / "keep.lua"},
        {"a linked Config.wtf", "legion", wtf / "Config.wtf", {}, outside() / "keep.lua"},
        {"a linked config.WTF", "mop", wtf / "config.WTF", {}, outside() / "keep.lua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::remove_all(wtf);
        fs::create_directories(data);
        fs::create_directories(wtf);
        if (!c.link.empty()) {
            fs::create_directories(c.link.parent_path());
            fs::create_symlink(c.target, c.link);
        }
        lay_out_outside();
        RealmlistSeams seams;
        if (!c.swapped.empty()) seams.after_check = swap(c.swapped, c.target);
        const auto answer = update_realmlist_files(game(), c.version, "logon.example", seams);
        expect_refused(answer);
        if (!answer) {
            EXPECT_EQ(answer.error().code, "IO_ERROR");
        }
        expect_outside_untouched();
        if (!c.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.link));
        }
        if (!c.swapped.empty()) unswap(c.swapped);
        for (const auto& entry : fs::recursive_directory_iterator(game())) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_NE(read_file(entry.path()), "keep") << entry.path();
            }
        }
    }
}

// Everything below `root` given to the unprivileged user the child runs as.
void give_to_nobody(const fs::path& root) {
    ASSERT_EQ(::chown(root.c_str(), testing::kNobody, testing::kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), testing::kNobody, testing::kNobody), 0);
    }
}

// The locked-file scan names only the addon folder's own regular files: a link planted in it is no
// file of the addon, and a folder swapped for a link after the check is refused. It runs as an
// unprivileged user, for whom a read-only file (outside ones included) counts as locked.
TEST_F(HostileActs, LockedFileScanNeverFollowsALink) {
    struct Case {
        std::string name;
        std::function<void()> plant;  // before the scan
        fs::path swapped;             // after the check, to its outside twin; empty: none
        fs::path target;
        std::string answer;  // as JSON, or the error's message
    };
    const auto victim = addons() / "Victim";
    const auto refusal = "Refusing to read through a symbolic link: " + victim.string();
    const Case cases[] = {
        {"a link to an outside read-only file", [&] { fs::create_symlink(outside() / "keep.lua", victim / "linked.lua"); },
         {}, {}, R"(["own.lua"])"},
        {"a link to a read-only file of the folder", [&] { fs::create_symlink("own.lua", victim / "again.lua"); }, {}, {},
         R"(["own.lua"])"},
        {"the folder swapped", {}, victim, outside() / "AddOns/Victim", refusal},
        {"AddOns swapped", {}, addons(), outside() / "AddOns", refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(victim);
        write_file(victim / "own.lua", "mine");
        write_file(victim / "open.lua", "mine");
        fs::permissions(victim / "own.lua", fs::perms(0444));
        if (c.plant) c.plant();
        lay_out_outside();
        fs::permissions(dir.path(), fs::perms(0755));
        give_to_nobody(dir.path());
        const auto outcome = testing::run_unprivileged([&](int fd) {
            PermissionSeams seams;
            if (!c.swapped.empty()) seams.after_check = swap(c.swapped, c.target);
            const auto locked = detect_locked_files(victim.string(), seams);
            testing::report(fd, locked ? json(*locked).dump() : locked.error().message);
            return 0;
        });
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.output, c.answer);
        expect_outside_untouched();
        if (!c.swapped.empty()) unswap(c.swapped);
    }
}

// No race is needed for the backup: Config.wtf or its backup being a link leads neither the
// copy's read nor its write outside the game.
TEST_F(HostileActs, ConfigBackupAndRestoreNeverFollowALink) {
    struct Case {
        std::string name;
        std::string link;  // the entry of WTF that is a link to an outside file
        std::function<void()> act;
    };
    const Case cases[] = {
        {"backup over a linked backup", "Config.wtf.backup", [&] { backup_config_wtf(game()); }},
        {"backup of a linked Config.wtf", "Config.wtf", [&] { backup_config_wtf(game()); }},
        {"restore over a linked Config.wtf", "Config.wtf", [&] { restore_config_wtf(game()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game() / "WTF");
        write_file(game() / "WTF/Config.wtf", "SET mine 1");
        write_file(game() / "WTF/Config.wtf.backup", "SET saved 1");
        fs::remove(game() / "WTF" / c.link);
        lay_out_outside();
        fs::create_symlink(outside() / "keep.lua", game() / "WTF" / c.link);
        c.act();
        expect_outside_untouched();
        EXPECT_TRUE(fs::is_symlink(game() / "WTF" / c.link));
        for (const auto& name : {"Config.wtf", "Config.wtf.backup"}) {
            if (!fs::is_symlink(game() / "WTF" / name)) {
                EXPECT_NE(read_file(game() / "WTF" / name), "keep") << name;
            }
        }
    }
}

}  // namespace
}  // namespace kestrova
