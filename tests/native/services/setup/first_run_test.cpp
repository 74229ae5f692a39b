#include "services/setup/first_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/persistent_state.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::RecordingSink;
using testing::ScopedEnv;
using testing::TempDir;

// Records what the code did to the window; `refuse` names operations that fail.
class FakeWindow final : public WindowPort {
public:
    std::vector<std::string> calls;
    // Holds the first word of a logged call, so "title" refuses set_title whatever the text is,
    // and "size" does not touch "min" or "max".
    std::set<std::string> refuse;
    std::function<void()> on_call;  // run after each call is recorded
    bool available = true;          // false: the shell's window is gone

    bool is_available() const override { return available; }

    // The colour itself is not logged, only that a background was set.
    Result<void> set_background_color(Rgba) override { return record("background"); }
    Result<void> set_title(std::string_view title) override { return record("title " + std::string(title)); }
    Result<void> set_maximizable(bool on) override { return record(std::string("maximizable ") + (on ? "on" : "off")); }
    Result<void> set_minimizable(bool on) override { return record(std::string("minimizable ") + (on ? "on" : "off")); }
    Result<void> set_resizable(bool on) override { return record(std::string("resizable ") + (on ? "on" : "off")); }
    Result<void> set_min_size(WindowSize s) override { return record("min " + text(s)); }
    Result<void> set_max_size(WindowSize s) override { return record("max " + text(s)); }
    Result<void> set_size(WindowSize s) override { return record("size " + text(s)); }
    Result<void> center() override { return record("center"); }
    Result<void> show() override { return record("show"); }

private:
    static std::string text(WindowSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
    // Every operation ends here. The call is logged before it can be refused, so a refused
    // operation still shows up in calls.
    Result<void> record(std::string call) {
        // The first word is copied out before the string is moved away below. A call without a
        // blank, such as "center", is its own first word, because substr then runs to the end.
        const std::string verb = call.substr(0, call.find(' '));
        calls.push_back(std::move(call));
        // Runs after the push, so the hook can name the current operation through calls.back().
        if (on_call) on_call();
        if (refuse.contains(verb)) return fail("WINDOW_ERROR", "refused " + verb);
        return {};
    }
};

// Member order matters: xdg is built from dir, so dir must come first, and it also outlives the
// override. The constructor's callbacks capture this, so an object must stay where it was created.
struct FirstRunWorld {
    TempDir dir;
    ScopedEnv xdg{"XDG_DATA_HOME", (dir / "data").c_str()};
    SetupUiState state;
    RecordingSink events;
    std::vector<int> pauses;
    SetupEnvironment environment;

    FirstRunWorld() {
        // A default state is not in first-run mode, so it is switched on here for every test that
        // uses this world.
        state.active = true;
        std::filesystem::create_directories(dir / "app");
        environment.application_folder = [this]() -> Result<std::filesystem::path> { return dir / "app"; };
        // Answers that no variable is set, which keeps the real environment of the test machine
        // out of the results.
        environment.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        // Pauses are noted in milliseconds and not slept, so the tests stay fast and can compare
        // the exact sequence.
        environment.sleep = [this](std::chrono::milliseconds ms) { pauses.push_back(static_cast<int>(ms.count())); };
    }
};

TEST(FirstRun, SetupHookShapesTheInstallerWindowOnlyInFirstRunMode) {
    FirstRunWorld world;
    FakeWindow window;
    apply_setup_window(&window, world.state);
    // The smallest and largest size are both 780x540, which together with resizable off pins the
    // window. It is shown last, once its shape is complete.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"title Kestrova Installer", "maximizable off", "minimizable on",
                                                      "resizable off", "min 780x540", "max 780x540", "size 780x540",
                                                      "center", "show"}));
    SetupUiState normal;
    FakeWindow untouched;
    apply_setup_window(&untouched, normal);
    // Outside first-run mode the hook does nothing but show the window.
    EXPECT_EQ(untouched.calls, std::vector<std::string>{"show"});
}

// A refusal ends the shaping at once, so nothing between title and show is tried, but the window
// must still appear or the user would face a program with no window.
TEST(FirstRun, RefusedTitleStillShowsTheWindow) {
    FirstRunWorld world;
    FakeWindow window;
    window.refuse = {"title"};
    ::testing::internal::CaptureStderr();
    apply_setup_window(&window, world.state);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"title Kestrova Installer", "show"}));
    EXPECT_EQ(diagnostics, "[Kestrova] Failed to apply installer window: refused title\n");
}

TEST(FirstRun, FinishSetupCompletesInOrder) {
    FirstRunWorld world;
    testing::write_file(world.dir / "app" / ".setup-pending", "");
    // An existing setting is placed in the file so the test can see that finishing adds to the
    // state and does not replace it.
    testing::write_file(world.dir / "data" / "com.kestrova.app" / "state.json", R"({"language": "de"})");
    FakeWindow window;
    auto answer = finish_setup(world.state, &window, world.events, world.environment);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(world.events.events(),
              (std::vector<std::string>{R"(setup-install-progress {"percent":12,"step":"preparing"})",
                                        R"(setup-install-progress {"percent":42,"step":"finishing"})",
                                        R"(setup-install-progress {"percent":78,"step":"finishing"})",
                                        R"(setup-install-progress {"percent":100,"step":"finishing"})"}));
    // Three pauses lie between four progress events; the last event, 100 percent, is not followed
    // by one.
    EXPECT_EQ(world.pauses, (std::vector<int>{180, 180, 220}));
    // The installer's limits are lifted before the new size is requested, since 1920x1080 lies
    // outside the old maximum of 780x540.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"title Kestrova", "maximizable on", "resizable on", "min 1280x720",
                                                      "max 10000x10000", "size 1920x1080", "center"}));
    EXPECT_FALSE(std::filesystem::exists(world.dir / "app" / ".setup-pending"));
    EXPECT_FALSE(is_first_run_in_force(world.state));
    // Reads the file again from disk, so the checks below cover what was really saved and not just
    // the state in memory.
    auto saved = load_persistent_state();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->setup_completed);
    EXPECT_EQ(saved->language, "de");
    EXPECT_EQ(get_setup_context(world.state, world.environment)["active"], false);
}

// The command runs on a worker: its pauses stay there, while state.json and the window (which
// belong to the main thread) are touched only inside on_main.
TEST(FirstRun, FinishSetupPausesOffTheMainThreadAndTouchesStateAndWindowOnIt) {
    FirstRunWorld world;
    FakeWindow window;
    bool on_main = false;
    int main_runs = 0;
    std::vector<bool> pauses_on_main;
    // Stands in for the switch to the main thread: it runs the work at once and raises a flag for
    // just that time, which the sleep and window hooks look at.
    world.environment.on_main = [&](const std::function<void()>& work) {
        ++main_runs;
        on_main = true;
        work();
        on_main = false;
    };
    world.environment.sleep = [&](std::chrono::milliseconds) {
        pauses_on_main.push_back(on_main);
        // Ties the end of the mode to the first piece of main-thread work: a pause before it still
        // finds first-run mode on, and a later pause finds it off.
        EXPECT_EQ(is_first_run_in_force(world.state), main_runs == 0);
    };
    window.on_call = [&] { EXPECT_TRUE(on_main) << window.calls.back(); };
    ASSERT_TRUE(finish_setup(world.state, &window, world.events, world.environment));
    EXPECT_EQ(pauses_on_main, (std::vector<bool>{false, false, false}));
    // Two separate visits to the main thread, so it is free during the pause between them.
    EXPECT_EQ(main_runs, 2);
    EXPECT_EQ(window.calls.size(), 7u);
    EXPECT_FALSE(is_first_run_in_force(world.state));
}

// When state.json cannot be parsed, finishing stops after the events for 12 and 42 percent and the
// mode stays on. Otherwise the program would leave the wizard without having saved that setup is
// done.
TEST(FirstRun, BrokenStateFileKeepsFirstRunMode) {
    FirstRunWorld world;
    testing::write_file(world.dir / "data" / "com.kestrova.app" / "state.json", "{broken");
    // A null window is allowed; finishing then leaves out the window steps.
    auto answer = finish_setup(world.state, nullptr, world.events, world.environment);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "IO_ERROR");
    EXPECT_EQ(world.events.events().size(), 2u);
    EXPECT_TRUE(is_first_run_in_force(world.state));
}

// A marker that cannot be removed must not keep the user in the wizard: it is logged, setup ends.
TEST(FirstRun, MarkerThatCannotBeRemovedIsLoggedAndSetupFinishes) {
    FirstRunWorld world;
    // A non-empty folder under the marker's name cannot be unlinked, even by root.
    testing::write_file(world.dir / "app" / ".setup-pending" / "x", "");
    ::testing::internal::CaptureStderr();
    auto answer = finish_setup(world.state, nullptr, world.events, world.environment);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    // All four events arrive, so the failed removal does not cut the sequence short.
    EXPECT_EQ(world.events.events().size(), 4u);
    EXPECT_FALSE(is_first_run_in_force(world.state));
    EXPECT_TRUE(load_persistent_state()->setup_completed);
    EXPECT_TRUE(diagnostics.starts_with("[Kestrova] Could not remove ")) << diagnostics;
    EXPECT_NE(diagnostics.find(".setup-pending"), std::string::npos) << diagnostics;
}

// A window the shell no longer has is skipped like no window at all; the shaping hook leaves it alone.
TEST(FirstRun, FinishSetupSkipsAWindowThatIsGone) {
    FirstRunWorld world;
    FakeWindow window;
    window.available = false;
    auto answer = finish_setup(world.state, &window, world.events, world.environment);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(world.events.events().size(), 4u);
    EXPECT_EQ(world.pauses, (std::vector<int>{180, 180, 220}));
    apply_setup_window(&window, world.state);
    // For an inactive state the hook would normally call show, as the first test proves, so an
    // empty list means that it stopped because the window is gone.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(is_first_run_in_force(world.state));
}

TEST(FirstRun, WindowRefusalAfterSavingStillEndsTheMode) {
    FirstRunWorld world;
    FakeWindow window;
    window.refuse = {"size"};
    auto answer = finish_setup(world.state, &window, world.events, world.environment);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "WINDOW_ERROR");
    // The event for 100 percent is held back because the window step failed, but the mode had
    // already ended by then. Putting it back would contradict the saved state.
    EXPECT_EQ(world.events.events().size(), 3u);
    EXPECT_FALSE(is_first_run_in_force(world.state));
}

TEST(FirstRun, SetupContextInstallFolderFallbacks) {
    FirstRunWorld world;
    // Comparing the dumped text also checks the order of the three keys.
    EXPECT_EQ(get_setup_context(world.state, world.environment).dump(),
              R"({"active":true,"isDev":false,"installDir":")" + (world.dir / "app").string() + "\"}");
    // With the application folder unavailable, the answer depends on the environment: no variable
    // gives the system-wide path, a home folder gives the path under .local/share.
    world.environment.application_folder = []() -> Result<std::filesystem::path> { return fail("IO_ERROR", "x"); };
    EXPECT_EQ(get_setup_context(world.state, world.environment)["installDir"], "/usr/local/share/Kestrova");
    // The lambda ignores the name it is asked for, so every variable reads as /home/u.
    world.environment.environment = [](const char*) -> std::optional<std::string> { return "/home/u"; };
    EXPECT_EQ(get_setup_context(world.state, world.environment)["installDir"], "/home/u/.local/share/Kestrova");
}

}  // namespace
}  // namespace kestrova
