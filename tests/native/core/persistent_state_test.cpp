/*
 * Checks how the persistent state is turned into JSON text and back, and how it is loaded from and
 * saved to disk. The first tests work on strings alone; the fixture tests point XDG_DATA_HOME at a
 * temporary folder, so that loading and saving happen there. A missing file loads as defaults,
 * while a broken one makes the load fail and is left as it was.
 */
#include "core/persistent_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

TEST(PersistentState, DefaultsFormatAsSevenLines) {
    // Pins the key order, the two-space indent and the missing newline at the end. Unset strings
    // are written as null, not left out.
    EXPECT_EQ(format_persistent_state({}),
              "{\n  \"guestMode\": false,\n  \"authBackendUrl\": null,\n  \"devMode\": false,\n"
              "  \"language\": null,\n  \"setupCompleted\": false\n}");
}

TEST(PersistentState, RoundTrip) {
    // Each field differs from its default, so one that gets lost on the way cannot go unnoticed.
    PersistentState state{true, "https://example.org/", true, "zh-cn", true};
    auto parsed = parse_persistent_state(format_persistent_state(state));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, state);
}

TEST(PersistentState, ReaderAcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Missing and unknown keys are fine, and null is accepted for the two text fields but not for
    // a flag. A repeated key, a wrong type, text after the object or a top level that is no object
    // refuses the whole text.
    const Case cases[] = {
        {"{}", true},
        {"  {}  \n", true},
        {R"({"language": null, "authBackendUrl": null})", true},
        {R"({"unknown": [1, {"a": 1}], "devMode": true})", true},
        {R"({"devMode": true, "devMode": false})", false},
        {R"({"devMode": null})", false},
        {R"({"language": 5})", false},
        {R"({} {})", false},
        {R"({}x)", false},
        {"[]", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_persistent_state(c.text).has_value(), c.accepted) << c.text;
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class PersistentStateFile : public ::testing::Test {
protected:
    // dir must stay declared before xdg: members are initialised in this order and xdg takes the
    // path of dir.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().c_str()};
    fs::path state_file() const { return dir / "com.kestrova.app/state.json"; }
};

TEST_F(PersistentStateFile, MissingFileGivesDefaultsWithoutCreatingIt) {
    auto state = load_persistent_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, PersistentState{});
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(PersistentStateFile, SaveWritesPrettyTextAndCompletesPartialFile) {
    testing::write_file(state_file(), R"({"language": "fr", "extra": 1})");
    auto state = load_persistent_state();
    ASSERT_TRUE(state);
    state->dev_mode = true;
    ASSERT_TRUE(save_persistent_state(*state));
    // Saving writes the complete state and does not merge into the old file: "fr" survives because
    // it was loaded, "extra" is gone.
    EXPECT_EQ(testing::read_file(state_file()),
              "{\n  \"guestMode\": false,\n  \"authBackendUrl\": null,\n  \"devMode\": true,\n"
              "  \"language\": \"fr\",\n  \"setupCompleted\": false\n}");
}

TEST_F(PersistentStateFile, BrokenFileFailsEveryLoadAndStaysUnchanged) {
    // One text each for a repeated key, trailing text and bytes that are not UTF-8. The file is
    // compared afterwards because a failed load must not replace it with defaults.
    for (std::string_view text : {R"({"devMode": true, "devMode": true})", "{} trailing", "\xFF\xFE"}) {
        testing::write_file(state_file(), text);
        auto state = load_persistent_state();
        ASSERT_FALSE(state) << text;
        EXPECT_EQ(state.error().code, "IO_ERROR") << text;
        EXPECT_EQ(testing::read_file(state_file()), text);
    }
}

TEST_F(PersistentStateFile, DataFolderIsPrivate) {
    ASSERT_TRUE(save_persistent_state({}));
    EXPECT_EQ(fs::status(dir / "com.kestrova.app").permissions(), fs::perms(0700));
}

TEST(PersistentStateLanguage, OnlyTheTenCodesByteForByte) {
    for (auto code : {"en", "bg", "es", "pt", "de", "fr", "ru", "zh-cn", "tr", "pl"}) {
        EXPECT_TRUE(is_supported_language(code)) << code;
    }
    // Neither case nor surrounding spaces are normalised before the comparison.
    for (auto code : {"ZH-CN", "en ", "it", ""}) EXPECT_FALSE(is_supported_language(code)) << code;
}

}  // namespace
}  // namespace kestrova
