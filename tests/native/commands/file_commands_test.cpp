/*
 * Runs the file commands against a small game tree, a data folder and an outside folder, all below
 * one temporary directory. Most calls go by name through the fixture's channel; the path guard and
 * one copy are called directly. The tests check that paths resolving outside the game and data
 * folders are refused, and that failed writes, copies and deletes leave existing content as it
 * was. Deletes and replacing copies are followed by a wait on the global TrashReaper before the
 * tests look at the disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/safe_delete.hpp"
#include "services/addons/user_files.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// <tmp>/games/wow is a game folder (Interface/AddOns, Data, WTF), <tmp>/outside is not, and the
// data folder lives under <tmp>/xdg. No folder above the game has a marker name.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game() / "Interface/AddOns/MyAddon");
        fs::create_directories(game() / "Data");
        fs::create_directories(game() / "WTF/Account");
        testing::write_file(game() / "Interface/AddOns/MyAddon/MyAddon.toc", "## Title: Mine\n");
        testing::write_file(dir / "outside/secret.txt", "secret");
        // Gives a path that reads as inside AddOns but resolves to the outside folder, so a check
        // on the text alone would let it through.
        fs::create_directory_symlink(dir / "outside", game() / "Interface/AddOns/Escape");
        // Only the parent is made. The data folder itself does not exist until a command or a test
        // creates it, so accepted data paths do not depend on its presence.
        fs::create_directories(dir / "xdg");
    }
    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    fs::path data_folder() const { return dir / "xdg/com.kestrova.app"; }
    std::string text(const fs::path& p) const { return p.string(); }

    InvokeReply call(std::string name, json arguments) { return channel.call(std::move(name), std::move(arguments)); }

    // Members are built in this order: xdg needs dir's path, and channel is built with the
    // variable already set. SetUp runs after all three, so XDG_DATA_HOME names a folder that is
    // created a moment later.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
};

const std::string kOutside = "Path is outside the WoW installation and application data directories.";

TEST_F(FileCommands, GuardAcceptsGameAndDataPathsOnly) {
    struct Case {
        std::string path;
        bool accepted;
    };
    // NotYet/new.lua is accepted although nothing is there, which writes of new files rely on.
    // From <tmp>/games/wow, two ".." steps lead to <tmp>, so the second climbing path names the
    // real <tmp>/outside/secret.txt. The quoted entry is refused with kOutside, not with the
    // absolute-path message, although its text starts with a quote. The link Escape is refused
    // both as a target and as a parent.
    const Case cases[] = {
        {text(addons() / "MyAddon/MyAddon.toc"), true},
        {text(addons() / "NotYet/new.lua"), true},
        {text(game()), true},
        {"\"" + text(game() / "wtf/../WTF") + "\"", false},
        {text(game()) + "/../../etc/passwd", false},
        {text(game()) + "/../../outside/secret.txt", false},
        {text(addons() / "Escape/secret.txt"), false},
        {text(addons() / "Escape"), false},
        {text(dir / "outside/secret.txt"), false},
        {"/etc/passwd", false},
        {text(data_folder() / "servers/guest/servers.json"), true},
        {text(data_folder()), true},
        {text(dir / "xdg/other"), false},
    };
    for (const auto& c : cases) {
        auto guarded = guard_user_path(c.path);
        EXPECT_EQ(guarded.has_value(), c.accepted) << c.path;
        // EXPECT_EQ does not stop the test, so error() is read only when there is an error; a
        // wrongly accepted path is already reported above.
        if (!c.accepted && !guarded) {
            EXPECT_EQ(guarded.error().message, kOutside) << c.path;
        }
    }
    EXPECT_EQ(guard_user_path("relative/x").error().message, "Path must be an absolute path.");
}

TEST_F(FileCommands, ExistsNeverFailsOnRefusedPaths) {
    EXPECT_EQ(call("fs_exists", {{"filePath", text(addons() / "MyAddon/MyAddon.toc")}}).payload, json(true));
    EXPECT_EQ(call("wow_file_exists", {{"filePath", text(addons() / "missing.toc")}}).payload, json(false));
    // Both secret.txt paths lead to a file that exists, one of them through the link. The false
    // they get therefore means refused, not missing, and the caller cannot tell the two apart.
    for (const std::string& path : {std::string("https://example.org/x"), std::string("relative/x"),
                                   text(dir / "outside/secret.txt"), text(addons() / "Escape/secret.txt")}) {
        auto reply = call("fs_exists", {{"filePath", path}});
        EXPECT_TRUE(reply.ok) << path;
        EXPECT_EQ(reply.payload, json(false)) << path;
    }
}

TEST_F(FileCommands, ListingsHideReservedNamesAndLinksAndSortByBytes) {
    // The names probe how reserved ones are matched. .KESTROVA-UNDO is hidden whatever its case,
    // but .kestrova-undo-old is listed, so that match takes the whole name. The trash name is
    // matched as a prefix with exact case: .__kestrova_trash__B-1 is hidden, while the file
    // .__KESTROVA_trash__y below is listed.
    for (const char* folder : {"B", "a", "Zed", ".__kestrova_trash__B-1", ".KESTROVA-UNDO", ".kestrova-undo-old"}) {
        fs::create_directories(addons() / folder);
    }
    testing::write_file(addons() / "x.toc", "");
    testing::write_file(addons() / ".__kestrova_writetest_1", "");
    testing::write_file(addons() / ".__KESTROVA_trash__y", "");
    fs::create_directory_symlink(addons() / "a", addons() / "LinkToA");

    // Byte order puts "." (0x2E) before the capitals and "a" (0x61) after "Zed"; a sort that
    // ignores case would move "a" ahead of "B". The links Escape and LinkToA are left out, as is
    // the plain file x.toc.
    EXPECT_EQ(call("fs_read_dir", {{"directoryPath", text(addons())}}).payload,
              (json{".kestrova-undo-old", "B", "MyAddon", "Zed", "a"}));
    EXPECT_EQ(call("read_wow_dir", {{"directoryPath", text(addons())}}).payload,
              (json{".kestrova-undo-old", "B", "MyAddon", "Zed", "a"}));
    auto both = call("fs_read_dir_and_files", {{"directoryPath", text(addons())}});
    // Comparing the dumped text also pins the key order, files before directories.
    EXPECT_EQ(both.payload.dump(),
              R"({"files":[".__KESTROVA_trash__y","x.toc"],"directories":[".kestrova-undo-old","B","MyAddon","Zed","a"]})");

    // A plain file or a missing folder lists as empty instead of failing, but a folder outside the
    // allowed roots is still an error.
    EXPECT_EQ(call("fs_read_dir", {{"directoryPath", text(addons() / "x.toc")}}).payload, json::array());
    EXPECT_EQ(call("fs_read_dir_and_files", {{"directoryPath", text(addons() / "none")}}).payload.dump(),
              R"({"files":[],"directories":[]})");
    EXPECT_EQ(call("fs_read_dir", {{"directoryPath", text(dir / "outside")}}).payload["message"], kOutside);
}

TEST_F(FileCommands, ReadsTextAndBase64) {
    const auto toc = text(addons() / "MyAddon/MyAddon.toc");
    EXPECT_EQ(call("fs_read_text", {{"filePath", toc}}).payload, json("## Title: Mine\n"));
    EXPECT_EQ(call("read_wow_text_file", {{"filePath", toc}}).payload, json("## Title: Mine\n"));
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // string after two bytes. 0xFF cannot occur in UTF-8, so the text read fails while the base64
    // read returns all four bytes: FF FE 00 gives "//4A" and 01 gives "AQ==".
    testing::write_file(addons() / "bin.dat", std::string("\xFF\xFE\x00\x01", 4));
    EXPECT_EQ(call("fs_read_text", {{"filePath", text(addons() / "bin.dat")}}).payload["code"], "IO_ERROR");
    EXPECT_EQ(call("fs_read_base64", {{"filePath", text(addons() / "bin.dat")}}).payload, json("//4AAQ=="));
    EXPECT_EQ(call("fs_read_text", {{"filePath", text(addons() / "missing")}}).payload["code"], "NOT_FOUND");
    EXPECT_EQ(call("fs_read_text", {{"filePath", text(addons() / "Escape/secret.txt")}}).payload["message"], kOutside);
}

TEST_F(FileCommands, WriteOverwriteRules) {
    const auto file = text(addons() / "MyAddon/MyAddon.kestrova");
    struct Step {
        json arguments;
        std::string expected_content;
        bool ok;
    };
    // The steps share one file, so each expected content builds on the step before. With overwrite
    // false an existing file is left alone and the call still succeeds, even for "%%%", so the
    // contents are not decoded in that case. "c2Vjb25k" decodes to "second", but under "BASE64" it
    // is stored as it stands, because the encoding name is matched with its case. A null overwrite
    // acts like an absent one and replaces the file. The last step fails to decode and must leave
    // the old content.
    const Step steps[] = {
        {{{"filePath", file}, {"contents", "first"}}, "first", true},
        {{{"filePath", file}, {"contents", "second"}, {"overwrite", false}}, "first", true},
        {{{"filePath", file}, {"contents", "%%%"}, {"encoding", "base64"}, {"overwrite", false}}, "first", true},
        {{{"filePath", file}, {"contents", "c2Vjb25k"}, {"encoding", "base64"}}, "second", true},
        {{{"filePath", file}, {"contents", "c2Vjb25k"}, {"encoding", "BASE64"}, {"overwrite", nullptr}}, "c2Vjb25k", true},
        {{{"filePath", file}, {"contents", "%%%"}, {"encoding", "base64"}, {"overwrite", true}}, "c2Vjb25k", false},
    };
    for (const auto& step : steps) {
        auto reply = call("fs_write", step.arguments);
        EXPECT_EQ(reply.ok, step.ok) << step.arguments.dump();
        if (reply.ok) {
            EXPECT_EQ(reply.payload, json(nullptr));
        }
        EXPECT_EQ(testing::read_file(addons() / "MyAddon/MyAddon.kestrova"), step.expected_content)
            << step.arguments.dump();
    }
    // Neither servers/u1 nor the data folder exists yet, so this write has to make the whole
    // chain.
    auto deep = call("write_wow_text_file", {{"filePath", text(data_folder() / "servers/u1/servers.json")},
                                             {"contents", "{}"}});
    EXPECT_TRUE(deep.ok);
    EXPECT_EQ(testing::read_file(data_folder() / "servers/u1/servers.json"), "{}");
    EXPECT_EQ(call("fs_write", {{"filePath", text(dir / "outside/new.txt")}, {"contents", "x"}}).payload["message"],
              kOutside);
    EXPECT_FALSE(fs::exists(dir / "outside/new.txt"));
}

// A tracking file written with createParents false never brings back an addon folder that is gone;
// absent, null or true keeps making missing folders.
TEST_F(FileCommands, WriteMakesMissingFoldersOnlyWhenAllowed) {
    struct Case {
        json create_parents;  // null here: the key is left out
        bool key_given;
        bool makes_folders;
    };
    const Case cases[] = {
        {nullptr, false, true},
        {nullptr, true, true},
        {true, true, true},
        {false, true, false},
    };
    for (const std::string command : {"fs_write", "write_wow_text_file"}) {
        for (const auto& c : cases) {
            const auto label = command + " createParents " + (c.key_given ? c.create_parents.dump() : "absent");
            SCOPED_TRACE(label);
            // An earlier case may have made the folder, so each one starts by removing it.
            fs::remove_all(addons() / "Gone");
            json arguments = {{"filePath", text(addons() / "Gone/Gone.kestrova")}, {"contents", "tracked"}};
            if (c.key_given) arguments["createParents"] = c.create_parents;
            const auto reply = call(command, arguments);
            if (c.makes_folders) {
                EXPECT_EQ(reply.payload, json(nullptr));
                EXPECT_EQ(testing::read_file(addons() / "Gone/Gone.kestrova"), "tracked");
            } else {
                EXPECT_FALSE(reply.ok);
                EXPECT_EQ(reply.payload["code"], "NOT_FOUND") << reply.payload.dump();
                // The refused write must not leave an empty addon folder behind.
                EXPECT_FALSE(fs::exists(addons() / "Gone"));
            }
            // An existing folder is written into either way.
            arguments["filePath"] = text(addons() / "MyAddon/MyAddon.kestrova");
            EXPECT_EQ(call(command, arguments).payload, json(nullptr));
            EXPECT_EQ(testing::read_file(addons() / "MyAddon/MyAddon.kestrova"), "tracked");
        }
    }
    // An argument of the wrong type is answered with a plain string, not with an object holding
    // code and message.
    EXPECT_EQ(call("fs_write", {{"filePath", text(addons() / "Gone/x")}, {"contents", "x"}, {"createParents", "no"}})
                  .payload,
              "invalid args `createParents` for command `fs_write`: invalid type: string \"no\", expected a boolean");
}

TEST_F(FileCommands, CreateDirIgnoresHidden) {
    // The second and third calls find the folder already there, so this also shows that creating
    // an existing folder succeeds.
    for (bool hidden : {false, true, true}) {
        auto reply = call("fs_create_dir", {{"directoryPath", text(addons() / "New/Inner")}, {"hidden", hidden}});
        EXPECT_EQ(reply.payload, json(nullptr));
    }
    EXPECT_TRUE(fs::is_directory(addons() / "New/Inner"));
}

TEST_F(FileCommands, DeleteRefusesRootsAndRemovesItems) {
    // The last entry reaches Interface through a lower-case name that does not exist on a
    // case-sensitive filesystem; it must get the same refusal as the plain path.
    for (const auto& root : {game(), game() / "Interface", addons(), game() / "WTF", game() / "Data", data_folder(),
                             game() / "interface/../Interface"}) {
        auto reply = call("fs_delete", {{"targetPath", text(root)}});
        EXPECT_FALSE(reply.ok) << root;
        EXPECT_EQ(reply.payload["code"], "INVALID_PATH") << root;
    }
    EXPECT_TRUE(fs::is_directory(addons() / "MyAddon"));

    EXPECT_EQ(call("fs_delete", {{"targetPath", text(addons() / "MyAddon")}}).payload, json(nullptr));
    // Deleting a target that is already gone counts as success.
    EXPECT_EQ(call("fs_delete", {{"targetPath", text(addons() / "MyAddon")}}).payload, json(nullptr));
    EXPECT_EQ(call("fs_delete", {{"targetPath", text(game() / "WTF/Account")}}).payload, json(nullptr));
    // Waiting until the reaper is idle keeps its work from overlapping the checks below and the
    // removal of the temporary folder.
    TrashReaper::global().wait_idle();
    EXPECT_FALSE(fs::exists(addons() / "MyAddon"));
    EXPECT_FALSE(fs::exists(game() / "WTF/Account"));
    EXPECT_EQ(testing::read_file(dir / "outside/secret.txt"), "secret");
}

TEST_F(FileCommands, CopyReplacesWithoutMergingAndRefusesOverlap) {
    testing::write_file(addons() / "Src/a.lua", "a");
    testing::write_file(addons() / "Src/sub/b.lua", "b");
    fs::create_directory_symlink(dir / "outside", addons() / "Src/out");
    testing::write_file(addons() / "Dst/only-old.lua", "old");
    const auto src = text(addons() / "Src");
    EXPECT_EQ(call("fs_copy", {{"sourcePath", src}, {"destinationPath", text(addons() / "Dst")}}).payload,
              json(nullptr));
    TrashReaper::global().wait_idle();
    EXPECT_EQ(testing::read_file(addons() / "Dst/sub/b.lua"), "b");
    EXPECT_FALSE(fs::exists(addons() / "Dst/only-old.lua"));
    // A link inside the copied tree is not followed out of the game folder.
    EXPECT_FALSE(fs::exists(addons() / "Dst/out"));

    // Copying a folder onto itself, also when spelled with a trailing slash, succeeds and changes
    // nothing. Clearing the destination first would destroy the source, which the read of a.lua
    // below would show.
    for (const std::string& same : {src, src + "/"}) {
        EXPECT_EQ(call("fs_copy", {{"sourcePath", src}, {"destinationPath", same}}).payload, json(nullptr));
    }
    EXPECT_EQ(testing::read_file(addons() / "Src/a.lua"), "a");
    // The first destination lies inside the source, so the copy would contain itself. The second
    // contains the source, so replacing it would take the source away.
    for (const auto& destination : {addons() / "Src/sub/copy", addons()}) {
        auto reply = call("fs_copy", {{"sourcePath", src}, {"destinationPath", text(destination)}});
        EXPECT_EQ(reply.payload["code"], "INVALID_PATH") << destination;
    }
    EXPECT_EQ(testing::read_file(addons() / "Src/sub/b.lua"), "b");

    auto missing = call("fs_copy", {{"sourcePath", text(addons() / "Nope")}, {"destinationPath", text(addons() / "X")}});
    EXPECT_EQ(missing.payload, (json{{"code", "NOT_FOUND"},
                                     {"message", "Source path does not exist: " + text(addons() / "Nope")}}));

    testing::write_file(addons() / "one.txt", "1");
    fs::permissions(addons() / "one.txt", fs::perms(0640));
    EXPECT_TRUE(call("fs_copy", {{"sourcePath", text(addons() / "one.txt")},
                                 {"destinationPath", text(game() / "WTF/deep/one.txt")}}).ok);
    EXPECT_EQ(testing::read_file(game() / "WTF/deep/one.txt"), "1");
    // The copy keeps the source's mode 0640 instead of getting the default for new files, and the
    // missing WTF/deep folder is made on the way.
    EXPECT_EQ(fs::status(game() / "WTF/deep/one.txt").permissions(), fs::perms(0640));
}

// A patch folder whose replacement cannot be read whole (a file the unprivileged child may not
// read) stays as it was; the whole copy then replaces it without merging.
TEST_F(FileCommands, CopyOverAFolderKeepsItUntilTheNewOneIsWhole) {
    const auto patch = game() / "Data/patch-A.mpq";
    const auto fresh = game() / "WTF/new";
    testing::write_file(patch / "old.dat", "old");
    testing::write_file(fresh / "a.dat", "a");
    testing::write_file(fresh / "b.dat", "b");
    fs::create_directories(data_folder());
    // The child needs search permission on each folder leading to the files it copies, and
    // temporary folders are often private to their owner.
    for (const auto& p : {dir.path(), dir / "games", game(), game() / "WTF", fresh, dir / "xdg", data_folder()}) {
        fs::permissions(p, fs::perms(0755));
    }
    // The child must be able to add entries in Data; otherwise the copy could fail here and never
    // reach the unreadable file.
    fs::permissions(game() / "Data", fs::perms(0777));
    // Root can read a file even with mode 000, so this blocks the copy only in a process without
    // privileges.
    fs::permissions(fresh / "b.dat", fs::perms::none);
    // The exit code carries the verdict out of the child: 1 if the copy succeeded against
    // expectation, 0 if it failed as it should. The error text goes back through fd.
    const auto outcome = testing::run_unprivileged([&](int fd) {
        CopySeams seams;
        // Makes waits that go through this seam return at once, so the failing copy does not slow
        // the test.
        seams.sleep = [](std::chrono::milliseconds) {};
        const auto copied = copy_user_path(fresh.string(), patch.string(), seams);
        if (copied) return 1;
        testing::report(fd, copied.error().message);
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(testing::read_file(patch / "old.dat"), "old");
    // a.dat was readable, so finding it here would mean that a partial copy had been merged into
    // the old folder.
    EXPECT_FALSE(fs::exists(patch / "a.dat"));

    fs::permissions(fresh / "b.dat", fs::perms(0644));
    EXPECT_EQ(call("fs_copy", {{"sourcePath", text(fresh)}, {"destinationPath", text(patch)}}).payload, json(nullptr));
    TrashReaper::global().wait_idle();
    EXPECT_EQ(testing::read_file(patch / "b.dat"), "b");
    EXPECT_FALSE(fs::exists(patch / "old.dat"));
    std::vector<std::string> visible;
    for (const auto& entry : fs::directory_iterator(game() / "Data")) {
        // Names with the trash prefix are skipped, so any other leftover beside the patch folder
        // fails the comparison below.
        if (!entry.path().filename().string().starts_with(kTrashPrefix)) visible.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(visible, std::vector<std::string>{"patch-A.mpq"});
}

TEST_F(FileCommands, MtimeKeepsItsFraction) {
    const auto file = addons() / "MyAddon/MyAddon.toc";
    // The two entries are access and modification time. 1'700'000'000 s is 1'700'000'000'000 ms,
    // and 500'000'000 ns adds 500 ms; a result cut to whole seconds would lose that part.
    const timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto reply = call("fs_mtime_ms", {{"filePath", text(file)}});
    ASSERT_TRUE(reply.payload.is_number_float());
    EXPECT_DOUBLE_EQ(reply.payload.get<double>(), 1'700'000'000'500.0);
    // A missing file gives null, not an error.
    EXPECT_EQ(call("fs_mtime_ms", {{"filePath", text(addons() / "missing")}}).payload, json(nullptr));
}

}  // namespace
}  // namespace kestrova
