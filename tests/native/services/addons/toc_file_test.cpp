/*
 * Tests the reading and changing of .toc files, first as plain functions on text and then as
 * commands on real files. The text tests fix the rules for titles, versions, dependencies and the
 * replacement of a version line. The command tests add what needs a disk: finding the .toc in any
 * letter case, the path and version checks, and the error codes. Each refused update is followed
 * by a look at the file, which must be unchanged.
 */
#include "services/addons/toc_file.hpp"

#include <gtest/gtest.h>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(TocTitle, EscapesAreRemoved) {
    struct Case {
        std::string line;
        std::optional<std::string> title;
    };
    // A colour code is "|c" plus eight characters, and both letter cases are recognised. In the
    // "é" row the eight are f, f, é, 0, f, f, 0, 0, which take nine bytes; counting bytes would
    // leave a stray "0" before the name. Blanks around the remaining text are trimmed, and a title
    // with nothing left counts as none.
    const Case cases[] = {
        {"## Title: |cff00ff00Big|r Addon", "Big Addon"},
        {"## Title: |T icon:16|t Name", "Name"},
        {"## Title: a|b", "a|b"},
        {"## Title:    ", std::nullopt},
        {"## Title: |cff00ff00|r", std::nullopt},
        {"## Title: |cff00", "|cff00"},                      // too short for a colour: kept as text
        {"## Title: Deal|", "Deal|"},                        // a final "|" stays
        {"## Title: |Hitem:1|hLink|h done", "Link|h done"},  // the closing |h has no partner left
        {"## Title: |A no close", "|A no close"},            // no second "|": kept
        {"## Title: |Cffé0ff00Ünï|R", "Ünï"},                // characters, not bytes, are counted
        {"## Title: x ## Title: y", "x ## Title: y"},        // only the first tag goes
        {"## Notes: n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The title stands on the second line and ends in CRLF, so the search must go past the
        // first line and drop the carriage return.
        EXPECT_EQ(toc_title_in("## Interface: 30300\r\n" + c.line + "\r\n"), c.title) << c.line;
    }
}

TEST(TocVersion, FirstVersionLineOnlyAndTrimmed) {
    EXPECT_EQ(toc_version_in("## Version:  2.1 \r\n"), "2.1");
    // A blank first version line ends the search; the 2.0 below it is not used.
    EXPECT_EQ(toc_version_in("## Version:\n## Version: 2.0\n"), std::nullopt);
    // The tag must match exactly from the start of the line: a missing blank, a single "#", a
    // leading blank or a small "v" all make it a different line.
    EXPECT_EQ(toc_version_in("##Version: 2.0\n# Version: 3\n"), std::nullopt);
    EXPECT_EQ(toc_version_in(" ## Version: 2.0"), std::nullopt);
    EXPECT_EQ(toc_version_in("## version: 2.0"), std::nullopt);
    EXPECT_EQ(toc_version_in("## Version: a:b"), "a:b");
}

TEST(TocDependencies, OptionalDepsAndLoadOnDemandLines) {
    // Entries keep the order of the file, and repeats stay, so Ace3 appears twice. The value of
    // LoadOnDemand joins the list as "1", the comma after LibStub adds no empty entry, and the
    // other two dependency tags are skipped.
    EXPECT_EQ(
        toc_dependencies_in("## OptionalDeps: Ace3, LibStub,\r\n## Dependencies: Skip\n## LoadOnDemand: 1\n"
                            "## RequiredDeps: Skip\n## OptionalDeps: Ace3"),
        (std::vector<std::string>{"Ace3", "LibStub", "1", "Ace3"}));
    EXPECT_TRUE(toc_dependencies_in("## Title: x\n").empty());
}

TEST(TocVersionUpdate, ReplacesTheLineWhereItStands) {
    struct Case {
        std::string label;
        std::string before;
        std::string after;
    };
    // A replaced line keeps its own line end. When there is none to replace, CRLF and the new line
    // are appended, so a text ending in LF gains a blank line in between, and the result has no
    // final line end.
    const Case cases[] = {
        {"crlf kept", "## Title: A\r\n## Version: 1.0\r\n## Notes: n\r\n",
         "## Title: A\r\n## Version: 2.0\r\n## Notes: n\r\n"},
        {"lf appended with crlf", "## Title: A\n", "## Title: A\n\r\n## Version: 2.0"},
        {"no final line end", "## Title: A", "## Title: A\r\n## Version: 2.0"},
        {"only the first version line", "## Version: 1\n## Version: 1\n", "## Version: 2.0\n## Version: 1\n"},
        // The same text earlier in another line must not be the one replaced.
        {"same text earlier", "## Notes: ## Version: 1.0\n## Version: 1.0\n",
         "## Notes: ## Version: 1.0\n## Version: 2.0\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_toc_version(c.before, "2.0"), c.after) << c.label;
}

// A game folder under <tmp>/games/wow with the data folder under <tmp>/xdg.
class TocCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(addons() / "MyAddon");
        // The Data folder marks the tree as a game folder for the path rules.
        fs::create_directories(dir / "games/wow/Data");
        fs::create_directories(dir / "xdg");
    }
    fs::path addons() const { return dir / "games/wow/Interface/AddOns"; }

    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
};

TEST_F(TocCommands, UpdateFindsTheTocIgnoringCaseAndKeepsLineEnds) {
    write_file(addons() / "MyAddon/myaddon.TOC", "## Title: A\r\n## Version: 1.0\r\n");
    // The trailing slash must not hide the folder name from which the .toc is looked up.
    auto reply = channel.call("update_toc_version",
                              {{"addonPath", (addons() / "MyAddon").string() + "/"}, {"version", "2.0"}});
    ASSERT_TRUE(reply.ok) << reply.payload.dump();
    EXPECT_TRUE(reply.payload.is_null());
    EXPECT_EQ(read_file(addons() / "MyAddon/myaddon.TOC"), "## Title: A\r\n## Version: 2.0\r\n");
    // The existing file was rewritten under its own spelling, with no second one created beside
    // it.
    EXPECT_FALSE(fs::exists(addons() / "MyAddon/MyAddon.toc"));
}

TEST_F(TocCommands, UpdateRefusals) {
    write_file(addons() / "MyAddon/MyAddon.toc", "## Version: 1.0\n");
    struct Case {
        std::string path;
        std::string version;
        std::string code;
    };
    // A line break in the version would add a line of the caller's choice to the file, and a NUL
    // is refused as well. The string with the NUL needs its length given, or it would end after
    // the "2".
    const Case cases[] = {
        {(addons() / "MyAddon").string(), "2.0\r\n## Title: Injected", "INVALID_VERSION"},
        {(addons() / "MyAddon").string(), std::string("2\0", 2), "INVALID_VERSION"},
        {(addons() / "Missing").string(), "2.0", "NOT_FOUND"},
        {(dir / "outside").string(), "2.0", "INVALID_PATH"},
    };
    for (const auto& c : cases) {
        auto reply = channel.call("update_toc_version", {{"addonPath", c.path}, {"version", c.version}});
        ASSERT_FALSE(reply.ok) << c.path;
        EXPECT_EQ(reply.payload["code"], c.code) << c.path << " " << reply.payload.dump();
    }
    // None of the refusals above may have touched the file, including the two that named its
    // folder.
    EXPECT_EQ(read_file(addons() / "MyAddon/MyAddon.toc"), "## Version: 1.0\n");
    EXPECT_FALSE(fs::exists(addons() / "Missing/Missing.toc"));
}

TEST_F(TocCommands, ReadersAnswerValuesNullsAndErrors) {
    write_file(addons() / "MyAddon/MyAddon.toc",
               "## Title: |cffff0000Red|r\n## Version:\n## Version: 2.0\n## OptionalDeps: Ace3, LibStub\n");
    // Only the title line holds invalid bytes, yet all three readers must fail on this file, so
    // the whole text is checked before a tag is looked for.
    write_file(addons() / "MyAddon/Bad.toc", "## Title: \xff\xfe\n");
    const auto toc = (addons() / "MyAddon/MyAddon.toc").string();
    EXPECT_EQ(channel.call("read_toc_title", {{"tocFilePath", toc}}).payload, "Red");
    // A blank version is answered as null here, while the folder scan puts 1.0.0 in its place.
    EXPECT_TRUE(channel.call("read_toc_version", {{"tocFilePath", toc}}).payload.is_null());
    EXPECT_EQ(channel.call("read_toc_dependencies", {{"tocFilePath", toc}}).payload,
              json({"Ace3", "LibStub"}));

    const auto missing = (addons() / "MyAddon/Missing.toc").string();
    // The two failures have different codes: a file that is not there gives NOT_FOUND, and one
    // that is there but is not UTF-8 gives IO_ERROR.
    for (const char* command : {"read_toc_title", "read_toc_version", "read_toc_dependencies"}) {
        auto reply = channel.call(command, {{"tocFilePath", missing}});
        ASSERT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.payload["code"], "NOT_FOUND") << command;
        auto bad = channel.call(command, {{"tocFilePath", (addons() / "MyAddon/Bad.toc").string()}});
        ASSERT_FALSE(bad.ok) << command;
        EXPECT_EQ(bad.payload["code"], "IO_ERROR") << command;
    }
}

}  // namespace
}  // namespace kestrova
