/*
 * Follows a command from handle_invoke to its reply. The name is looked up, the arguments are
 * checked, the registered handler runs inline or on the runtime's threads, and the resolver
 * receives the outcome. Bad arguments are answered with a plain string, a failing command with an
 * object holding code and message. The last two tests fill a host with blocked calls to see what
 * happens to a request that has to wait: it can time out or be called off without its handler
 * running.
 */
#include "app/handle_invoke.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/command_lanes.hpp"
#include "kestrova/build_settings.hpp"
#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"

namespace kestrova {
namespace {

// The order of the members matters: context is built from the four above it, and environment from
// registry, context and runtime, so these must be declared first. Handlers added to registry later
// are still seen through environment.
struct Harness {
    NullEventSink events;
    GameMonitor monitor;
    UpdateState update_state;
    SetupUiState setup_state;
    CommandContext context{events, monitor, update_state, setup_state};
    AsyncRuntime runtime{4};
    CommandRegistry registry;
    InvokeEnvironment environment{registry, context, runtime};

    // Turns an invocation into a plain call, whether the command is sync or async, by waiting for
    // the runtime to go idle. The result is empty when the name is not recognised.
    std::optional<InvokeReply> call(std::string name, json arguments) {
        std::optional<InvokeReply> reply;
        std::mutex mutex;
        const bool recognised = handle_invoke(
            Invocation{std::move(name), std::move(arguments), false,
                       [&](InvokeReply r) {
                           // The resolver may run on a worker thread, hence the lock.
                           std::lock_guard lock(mutex);
                           reply = std::move(r);
                       }},
            environment);
        // The resolver refers to locals of this function, so the work must be finished before they
        // are read or go out of scope.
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

// filePath is missing, so the reply is the refusal text as a string and the handler's flag stays
// false.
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

// The handler's own error becomes an object with code and message, which lets a caller tell it
// from an argument refusal.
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

// Nothing is registered under this name in the harness. Without owner and repo the answer is still
// the argument refusal, and only a valid call gets as far as NOT_IMPLEMENTED.
TEST(HandleInvoke, UnregisteredCommandAnswersNotImplementedAfterCheckingArguments) {
    Harness h;
    auto refused = h.call("github_inspect_repo", json::object());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->payload.is_string());
    auto reply = h.call("github_inspect_repo", {{"owner", "a"}, {"repo", "b"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload["code"], "NOT_IMPLEMENTED");
}

// The first handler records its thread, which must differ from the caller's. The second throws,
// and the exception has to come back as an IO_ERROR reply instead of leaving the call unanswered.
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
        // Waiting releases the mutex, which lets the other call enter, raise inside to 2 and wake
        // this one. The ten seconds keep the test from hanging if no second call arrives.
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

// The name is checked when it is added, so a misspelt registration throws at once rather than
// lying unused.
TEST(HandleInvoke, RegistryRefusesNamesOutsideTheTable) {
    CommandRegistry registry;
    EXPECT_THROW(registry.add("not_a_command", nullptr), std::logic_error);
}

TEST(HandleInvoke, AppInfoAnswersInOrder) {
    Harness h;
    // Uses the registry with the real commands, because the harness's own is empty.
    InvokeEnvironment real{command_registry(), h.context, h.runtime};
    std::string answer;
    EXPECT_TRUE(handle_invoke(
        Invocation{"get_app_info", json::object(), false, [&](InvokeReply r) { answer = r.payload.dump(); }}, real));
    // There is no wait_idle before this, so the reply must have come inline. Comparing the dumped
    // text makes the order of the members count too.
    EXPECT_EQ(answer, R"({"version":"2.0.7","platform":"linux","name":"Kestrova"})");
}

// A catalogue call waiting for its host behind calls the host holds answers its time-out error when
// that time-out, counted from the call, ends; one whose arguments make the command fail before any
// request answers that failure instead. The held calls are not disturbed.
TEST(HandleInvoke, QueuedCatalogueCallsAnswerTheirTimeOutCountedFromTheCall) {
    using namespace std::chrono_literals;
    const std::string curseforge(build::kCurseforgeApiBase);
    const std::string github(build::kGithubApiBase);
    // Builds the error a command gives when its request times out. The URL is part of the message,
    // so a case also checks how the arguments were turned into an address.
    auto timed_out = [](const std::string& url) {
        return json{{"code", "IO_ERROR"}, {"message", "error sending request for url (" + url + "): operation timed out"}};
    };
    struct Case {
        std::string command;
        json arguments;
        std::chrono::seconds timeout;
        json late;
    };
    // Some arguments are cleaned before they reach the URL: " o " and "r.git" become /repos/o/r,
    // and "refs/heads/dev" becomes /commits/dev. Without a gitRef the releases address is used.
    // The game version "wotlk" and the owner "a/b" fail before any request, so those cases expect
    // that failure instead of a time-out.
    const std::vector<Case> cases{
        {"curseforge_categories", json::object(), 20s, timed_out(curseforge + "/categories?gameId=1")},
        {"curseforge_addon_details", {{"addonId", 7u}}, 20s, timed_out(curseforge + "/mods/7")},
        {"curseforge_addon_files", {{"addonId", 9u}, {"gameVersion", "3.4.3"}}, 20s,
         timed_out(curseforge + "/mods/9/files?gameVersion=3.4.3")},
        {"curseforge_search", {{"gameVersion", "wotlk"}}, 20s,
         {{"code", "UNSUPPORTED_VERSION"}, {"message", "Unsupported game version: wotlk"}}},
        {"github_inspect_repo", {{"owner", " o "}, {"repo", "r.git"}}, 30s, timed_out(github + "/repos/o/r")},
        {"github_fingerprint", {{"owner", "o"}, {"repo", "r"}, {"gitRef", "refs/heads/dev"}}, 30s,
         timed_out(github + "/repos/o/r/commits/dev")},
        {"github_fingerprint", {{"owner", "o"}, {"repo", "r"}}, 30s, timed_out(github + "/repos/o/r/releases")},
        {"github_inspect_repo", {{"owner", "a/b"}, {"repo", "r"}}, 30s,
         {{"code", "INVALID_REPO"}, {"message", "Invalid GitHub owner."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.arguments.dump());
        const auto t0 = AsyncRuntime::Clock::now();
        RuntimeSeams seams;
        // The runtime's clock stands still at t0, so the time-outs depend on the times passed to
        // expire_waiting and not on how fast the test runs.
        seams.now = [t0] { return t0; };
        seams.timer = false;  // only the test moves time on
        Harness h;
        AsyncRuntime runtime(4, 64, seams);
        InvokeEnvironment environment{h.registry, h.context, runtime};
        // One promise serves as a gate. Handlers wait on the shared future, and a single set_value
        // lets them all go.
        std::promise<void> release;
        auto held = release.get_future().share();
        std::atomic<int> ran{0};
        h.registry.add(c.command, [&, held](const CommandArgs&, CommandContext&) -> Result<json> {
            ++ran;
            held.wait();
            return json(nullptr);
        });
        std::mutex mutex;
        std::optional<InvokeReply> queued;
        // Takes up the host's whole allowance with calls that block at the gate, so the next call
        // has to queue.
        for (std::size_t i = 0; i < kHostRequestLimit; ++i) {
            handle_invoke(Invocation{c.command, c.arguments, false, [](InvokeReply) {}, t0}, environment);
        }
        handle_invoke(Invocation{c.command, c.arguments, false,
                                 [&](InvokeReply reply) {
                                     std::lock_guard lock(mutex);
                                     queued = std::move(reply);
                                 },
                                 t0},
                      environment);

        // One millisecond short of the limit, 19.999 s for a 20 s time-out, the queued call must
        // still be unanswered.
        runtime.expire_waiting(t0 + c.timeout - 1ms);
        {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(queued) << "answered before its time-out";
        }
        runtime.expire_waiting(t0 + c.timeout);
        // The reply may come from another thread, so the test polls in real time and gives up
        // after five seconds.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (queued || std::chrono::steady_clock::now() > deadline) break;
            }
            std::this_thread::yield();
        }
        {
            std::lock_guard lock(mutex);
            ASSERT_TRUE(queued) << "still queued at its time-out";
            EXPECT_FALSE(queued->ok);
            EXPECT_EQ(queued->payload, c.late);
        }
        // The gate opens only after the late answer was checked, so that answer cannot come from a
        // call that found a free place.
        release.set_value();
        runtime.wait_idle();
        // Just the held calls may have run. One more would mean the expired call was started once
        // places came free.
        EXPECT_EQ(ran, static_cast<int>(kHostRequestLimit)) << "the late call ran after all";
    }
}

// A page request called off while it waits for its host answers at once without ever running, and
// its host's queue moves on without it; one called off under way is told so while it runs.
TEST(HandleInvoke, APageRequestCalledOffLeavesItsHostQueueAtOnce) {
    using namespace std::chrono_literals;
    Harness h;
    PageRequests pages;
    AsyncRuntime runtime(4, 64);
    InvokeEnvironment environment{h.registry, h.context, runtime, &pages};
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> saw_call_off{false};
    std::promise<void> started_under_way;
    h.registry.add("http_request", [&, held](const CommandArgs& args, CommandContext&) -> Result<json> {
        ++ran;
        // The handler plays two parts, chosen by URL: this one watches for the call-off, the
        // others block at the gate.
        if (args.values()["url"] == "https://github.com/under-way") {
            started_under_way.set_value();
            const auto until = std::chrono::steady_clock::now() + 5s;
            // The flag may be absent, so it is tested before it is read. The time limit ends the
            // loop even if no call-off arrives.
            while (!(args.cancelled() && args.cancelled()->load()) && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            // Reads the flag again, since the loop may also have ended by running out of time.
            saw_call_off = args.cancelled() && args.cancelled()->load();
            return json(nullptr);
        }
        held.wait();
        return json(nullptr);
    });
    // The paths differ but the host is the same, so these calls share one queue. Calls without an
    // id cannot be cancelled through pages.
    auto call = [&](const std::string& path, std::optional<std::string> id, InvokeResolver resolve) {
        json arguments{{"url", "https://github.com/" + path}};
        if (id) arguments["requestId"] = *id;
        handle_invoke(Invocation{"http_request", arguments, false, std::move(resolve)}, environment);
    };
    // Leaves one place free for the under-way request. With a limit of 4, for example, three calls
    // are held and the fourth place goes to it, so the next request must queue.
    for (std::size_t i = 0; i + 1 < kHostRequestLimit; ++i) call("held", std::nullopt, [](InvokeReply) {});
    std::promise<InvokeReply> under_way;
    call("under-way", "page-2", [&](InvokeReply r) { under_way.set_value(std::move(r)); });
    std::promise<InvokeReply> queued;
    call("queued", "page-1", [&](InvokeReply r) { queued.set_value(std::move(r)); });

    auto queued_answer = queued.get_future();
    EXPECT_EQ(queued_answer.wait_for(0ms), std::future_status::timeout);
    // Cancelling finds the id and the answer follows while the other calls still hold their
    // places. Once answered, the id is forgotten and a second cancel returns false.
    EXPECT_TRUE(pages.cancel("page-1"));
    ASSERT_EQ(queued_answer.wait_for(5s), std::future_status::ready) << "the called-off request stayed queued";
    const InvokeReply answer = queued_answer.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload["message"], called_off_error().message);
    EXPECT_FALSE(pages.cancel("page-1")) << "its id outlived the request";

    // Waits until the handler has started, so that this cancel reaches a running request and not a
    // queued one.
    ASSERT_EQ(started_under_way.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(pages.cancel("page-2"));
    auto running_answer = under_way.get_future();
    ASSERT_EQ(running_answer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(saw_call_off) << "the running request was not told";
    release.set_value();
    runtime.wait_idle();
    // The held calls number one less than the limit and the under-way request makes up the rest,
    // so the called-off one adds nothing.
    EXPECT_EQ(ran, static_cast<int>(kHostRequestLimit)) << "the called-off request ran after all";
}

}  // namespace
}  // namespace kestrova
