/*
 * Checks when the app starts in setup mode. A state file that records a completed setup turns it
 * off, but an exact argument, an environment flag or a pending marker in the application folder
 * turns it on again. World builds these inputs in a temporary folder, and the tests change one
 * input at a time. The last test covers how the state file's path is derived from the environment.
 */
#include "app/setup_mode.hpp"

#include <gtest/gtest.h>
#include <map>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::TempDir;
using testing::write_file;

// Starts with no state file, no flag and an empty application folder, which on its own means
// setup. Tests about the other inputs therefore write a completed state first.
struct World {
    TempDir dir;
    std::map<std::string, std::string> env;
    std::vector<std::string> arguments{"kestrova"};
    bool has_app_folder = true;

    World() {
        std::filesystem::create_directories(dir / "app");
        // Points the state file into the temporary folder, so the real user's data plays no part.
        env["XDG_DATA_HOME"] = (dir / "data").string();
    }
    void completed_state(std::string_view text) { write_file(dir / "data" / "com.kestrova.app" / "state.json", text); }
    bool decide() const {
        SetupModeInputs inputs;
        inputs.arguments = arguments;
        // Reads from the env map instead of the process environment, so a variable set outside the
        // test has no effect.
        inputs.environment = [this](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        // Left unset, this stands for an application folder that could not be found.
        if (has_app_folder) inputs.application_folder = dir / "app";
        return decide_setup_mode(inputs);
    }
};

constexpr std::string_view kCompleted = R"({"setupCompleted": true})";

TEST(SetupMode, StateFileDecidesWhenNothingElseHolds) {
    struct Case {
        const char* state;  // nullptr: no file
        bool setup;
    };
    // Setup is skipped only for a well-formed file whose setupCompleted is true. Surrounding
    // whitespace is fine, but trailing text, a repeated key or bytes that are not UTF-8 count as
    // not completed.
    const Case cases[] = {
        {nullptr, true},
        {"{}", true},
        {R"({"setupCompleted": true})", false},
        {R"({"setupCompleted": false})", true},
        {R"({"setupCompleted": true} x)", true},
        {R"({"setupCompleted": true, "setupCompleted": true})", true},
        {"not json", true},
        {"\xff\xfe{}", true},
        {"  {\"setupCompleted\": true}\n", false},
    };
    for (const auto& c : cases) {
        World world;
        if (c.state) world.completed_state(c.state);
        EXPECT_EQ(world.decide(), c.setup) << (c.state ? c.state : "<none>");
    }
}

TEST(SetupMode, ArgumentsMustMatchExactly) {
    struct Case {
        const char* argument;
        bool setup;
    };
    const Case cases[] = {{"--setup", true},  {"--install-wizard", true}, {"--Setup", false},
                          {"-setup", false},  {"---setup", false},        {"setup", false}};
    for (const auto& c : cases) {
        World world;
        world.completed_state(kCompleted);
        world.arguments.push_back(c.argument);
        EXPECT_EQ(world.decide(), c.setup) << c.argument;
    }
}

TEST(SetupMode, EnvironmentFlagValues) {
    struct Case {
        const char* value;
        bool setup;
    };
    // Exactly "1", "true" and "TRUE" switch setup on. "True" and " 1" do not, so the value is
    // neither trimmed nor compared without regard to case.
    const Case cases[] = {{"1", true},     {"true", true}, {"TRUE", true}, {"True", false},
                          {"0", false},    {"", false},    {" 1", false},  {"yes", false}};
    for (const auto& c : cases) {
        World world;
        world.completed_state(kCompleted);
        world.env["KESTROVA_SETUP"] = c.value;
        EXPECT_EQ(world.decide(), c.setup) << c.value;
    }
}

TEST(SetupMode, PendingMarkerMustBeARegularFile) {
    World file;
    file.completed_state(kCompleted);
    write_file(file.dir / "app" / ".setup-pending", "");
    EXPECT_TRUE(file.decide());

    World folder;
    folder.completed_state(kCompleted);
    // A folder with the marker's name does not count.
    std::filesystem::create_directories(folder.dir / "app" / ".setup-pending");
    EXPECT_FALSE(folder.decide());

    World link;
    link.completed_state(kCompleted);
    write_file(link.dir / "target", "");
    // A link to a regular file does count, so the link is followed.
    std::filesystem::create_symlink(link.dir / "target", link.dir / "app" / ".setup-pending");
    EXPECT_TRUE(link.decide());

    World unresolved;
    unresolved.completed_state(kCompleted);
    write_file(unresolved.dir / "app" / ".setup-pending", "");
    // The marker exists, but without a known application folder it is not found and the completed
    // state decides.
    unresolved.has_app_folder = false;
    EXPECT_FALSE(unresolved.decide());
}

TEST(SetupMode, EarlyStatePathRules) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::string expected;
    };
    // XDG_DATA_HOME is used as it stands, even when relative or padded with spaces, unless it is
    // blank. Then HOME with .local/share takes over. An empty HOME still counts as set and gives a
    // relative path, and with neither variable just the app's folder and file name remain.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/com.kestrova.app/state.json"},
        {{{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}, "rel/com.kestrova.app/state.json"},
        {{{"XDG_DATA_HOME", " /x "}, {"HOME", "/h"}}, " /x /com.kestrova.app/state.json"},
        {{{"XDG_DATA_HOME", " \t"}, {"HOME", "/h"}}, "/h/.local/share/com.kestrova.app/state.json"},
        {{{"HOME", ""}}, ".local/share/com.kestrova.app/state.json"},
        {{}, "com.kestrova.app/state.json"},
    };
    for (const auto& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(early_state_file_path(env).string(), c.expected);
    }
}

}  // namespace
}  // namespace kestrova
