#include "app/handle_invoke.hpp"

#include <gtest/gtest.h>

#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"

namespace kestrova {
namespace {

struct Harness {
    NullEventSink events;
    GameMonitor monitor;
    UpdateState update_state;
    SetupUiState setup_state;
    CommandContext context{events, monitor, update_state, setup_state};
    AsyncRuntime runtime{4};
    CommandRegistry registry;
    InvokeEnvironment environment{registry, context, runtime};

    std::optional<InvokeReply> call(std::string name, json arguments) {
        std::optional<InvokeReply> reply;
        std::mutex mutex;
        const bool recognised = handle_invoke(
            Invocation{std::move(name), std::move(arguments), false,
                       [&](InvokeReply r) {
                           std::lock_guard lock(mutex);
                           reply = std::move(r);
                       }},
            environment);
        runtime.wait_idle();
        if (!recognised) return std::nullopt;
        return reply;
    }
};

TEST(HandleInvoke, UnknownNameIsNotRecognisedAndNotAnswered) {
    Harness h;
    EXPECT_FALSE(h.call("no_such_command", json::object()));
    EXPECT_EQ(command_not_found_text("nope_x"), "Command nope_x not found");
}

TEST(HandleInvoke, SyncCommandAnswersInline) {
    Harness h;
    h.registry.add("fs_exists", [](const CommandArgs& args, CommandContext&) -> Result<json> {
        return args.text("filePath") == "/yes";
    });
    auto reply = h.call("fs_exists", {{"filePath", "/yes"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->payload, json(true));
}

TEST(HandleInvoke, RefusalDoesNotRunTheCommand) {
    Harness h;
    bool ran = false;
    h.registry.add("fs_exists", [&](const CommandArgs&, CommandContext&) -> Result<json> {
        ran = true;
        return json(nullptr);
    });
    auto reply = h.call("fs_exists", json::object());
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->payload.is_string());
    EXPECT_FALSE(ran);
}

TEST(HandleInvoke, CommandErrorTravelsAsObject) {
    Harness h;
    h.registry.add("fs_read_text", [](const CommandArgs&, CommandContext&) -> Result<json> {
        return fail("NOT_FOUND", "gone");
    });
    auto reply = h.call("fs_read_text", {{"filePath", "/x"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->payload.dump(), R"({"code":"NOT_FOUND","message":"gone"})");
}

TEST(HandleInvoke, UnregisteredCommandAnswersNotImplementedAfterCheckingArguments) {
    Harness h;
    auto refused = h.call("github_inspect_repo", json::object());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->payload.is_string());
    auto reply = h.call("github_inspect_repo", {{"owner", "a"}, {"repo", "b"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload["code"], "NOT_IMPLEMENTED");
}

TEST(HandleInvoke, AsyncCommandRunsOnThePoolAndFailedTaskIsIoError) {
    Harness h;
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    h.registry.add("curseforge_categories", [&](const CommandArgs&, CommandContext&) -> Result<json> {
        ran_on = std::this_thread::get_id();
        return json::array();
    });
    h.registry.add("github_inspect_repo", [](const CommandArgs&, CommandContext&) -> Result<json> {
        throw std::runtime_error("worker died");
    });
    auto ok = h.call("curseforge_categories", json::object());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->ok);
    EXPECT_NE(ran_on, caller);
    auto failed = h.call("github_inspect_repo", {{"owner", "a"}, {"repo", "b"}});
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->payload["code"], "IO_ERROR");
}

TEST(HandleInvoke, TwoAsyncCommandsRunAtTheSameTime) {
    Harness h;
    std::mutex mutex;
    std::condition_variable both_inside;
    int inside = 0;
    bool overlapped = false;
    h.registry.add("curseforge_categories", [&](const CommandArgs&, CommandContext&) -> Result<json> {
        std::unique_lock lock(mutex);
        ++inside;
        both_inside.notify_all();
        overlapped = both_inside.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; });
        return json(nullptr);
    });
    int answered = 0;
    for (int i = 0; i < 2; ++i) {
        handle_invoke(Invocation{"curseforge_categories", json::object(), false,
                                 [&](InvokeReply) {
                                     std::lock_guard lock(mutex);
                                     ++answered;
                                 }},
                      h.environment);
    }
    h.runtime.wait_idle();
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(answered, 2);
}

TEST(HandleInvoke, RegistryRefusesNamesOutsideTheTable) {
    CommandRegistry registry;
    EXPECT_THROW(registry.add("not_a_command", nullptr), std::logic_error);
}

TEST(HandleInvoke, AppInfoAnswersInOrder) {
    Harness h;
    InvokeEnvironment real{command_registry(), h.context, h.runtime};
    std::string answer;
    EXPECT_TRUE(handle_invoke(
        Invocation{"get_app_info", json::object(), false, [&](InvokeReply r) { answer = r.payload.dump(); }}, real));
    EXPECT_EQ(answer, R"({"version":"2.0.7","platform":"linux","name":"Kestrova"})");
}

}  // namespace
}  // namespace kestrova
