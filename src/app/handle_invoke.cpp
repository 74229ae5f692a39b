/*
 * Answers one call from the page. handle_invoke finds the command's row and handler, runs a
 * synchronous command at once through run_command, and wraps an asynchronous one in a task for the
 * runtime, in its lane if it has one. The runtime tells the task how it was started, which decides
 * between running the command and answering with an error. The reply goes out through the
 * invocation's resolve, with exceptions derived from std::exception turned into error replies
 * first. Tasks hold the environment's context and runtime by reference, so both must outlive them.
 */
#include "app/handle_invoke.hpp"

#include <exception>

#include "app/command_lanes.hpp"

namespace kestrova {
namespace {

InvokeReply run_command(const CommandDefinition& command, const Invocation& invocation,
                        const CommandHandler* handler, CommandContext& context,
                        const std::atomic<bool>* cancelled = nullptr) {
    auto args = extract_arguments(command, invocation.arguments, invocation.bytes_payload);
    if (!args) return InvokeReply::refusal(std::move(args).error());
    args->set_called_at(invocation.called_at);
    args->set_cancelled(cancelled);
    // Tested after extraction, so bad arguments to a command without a handler are still answered
    // as a refusal.
    if (handler == nullptr) {
        return InvokeReply::error(command_error_new(
            "NOT_IMPLEMENTED", "Command " + std::string(command.name) + " is not implemented yet"));
    }
    Result<json> result = (*handler)(*args, context);
    if (!result) return InvokeReply::error(result.error());
    return InvokeReply::success(std::move(result).value());
}

// A call whose time-out ended while it waited for its lane; its arguments are still judged first,
// so a refusal keeps its own answer.
InvokeReply late_reply(const CommandDefinition& command, const Invocation& invocation, const CommandError& late) {
    auto args = extract_arguments(command, invocation.arguments, invocation.bytes_payload);
    if (!args) return InvokeReply::refusal(std::move(args).error());
    return InvokeReply::error(late);
}

}  // namespace

CommandError called_off_error() { return command_error_io_text("The request was called off by the page."); }

CommandError no_thread_error(std::string_view refusal) {
    std::string message = "task failed: the system refused a thread to run it";
    if (!refusal.empty()) message += " (" + std::string(refusal) + ")";
    return command_error_io_text(message);
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool handle_invoke(Invocation invocation, InvokeEnvironment& environment) {
    const CommandDefinition* command = match_command(invocation.name);
    // Nothing has been resolved at this point: false leaves the answer to the caller.
    if (command == nullptr) return false;
    const CommandHandler* handler = environment.registry.find(command->name);

    if (command->kind == CommandKind::Sync) {
        InvokeReply reply;
        try {
            reply = run_command(*command, invocation, handler, environment.context);
        } catch (const std::exception& error) {
            reply = InvokeReply::error(command_error_io_text(error.what()));
        }
        invocation.resolve(std::move(reply));
        return true;
    }

    CommandContext& context = environment.context;
    AsyncRuntime& runtime = environment.runtime;
    // The lane and the page's request id are worked out before the lambda below moves the
    // invocation, and its arguments with it, into the task.
    auto lane = command_lane(*command, invocation.arguments, invocation.called_at);
    // A copy, because the task can run after the local lane is gone.
    const CommandError late = lane ? lane->late_error : CommandError{};
    PageRequests* pages = environment.page_requests;
    const auto page_id = pages ? PageRequests::id_of(command->name, invocation.arguments) : std::nullopt;
    auto page_entry = page_id ? pages->open(*page_id) : nullptr;
    auto task = [command, handler, &context, &runtime, late, pages, page_id, page_entry,
                 invocation = std::move(invocation)](AsyncRuntime::Start start) mutable {
        InvokeReply reply;
        // Called off before it got a thread: it never goes out.
        if (page_entry && page_entry->cancelled && start == AsyncRuntime::Start::InTime) {
            // Only InTime is replaced, so a call that was both called off and too late keeps the
            // lane's late error.
            start = AsyncRuntime::Start::Withdrawn;
        }
        try {
            switch (start) {
                case AsyncRuntime::Start::InTime:
                    // The handler gets the flag itself, so it can notice a call being called off
                    // while it runs.
                    reply = run_command(*command, invocation, handler, context,
                                        page_entry ? &page_entry->cancelled : nullptr);
                    break;
                case AsyncRuntime::Start::TooLate: reply = late_reply(*command, invocation, late); break;
                // The arguments are still checked, so an ill-typed call is refused rather than
                // reported as called off.
                case AsyncRuntime::Start::Withdrawn:
                    reply = late_reply(*command, invocation, called_off_error());
                    break;
                case AsyncRuntime::Start::NoThread:
                    reply = InvokeReply::error(no_thread_error(runtime.last_thread_refusal()));
                    break;
            }
        } catch (const std::exception& error) {
            // The task could not complete: answer like a failed task of the runtime.
            reply = InvokeReply::error(command_error_io_text(std::string("task failed: ") + error.what()));
        } catch (...) {
            reply = InvokeReply::error(command_error_io_text("task failed"));
        }
        // Placed after the catches so that the entry is closed on the failure paths too, and
        // before resolve so that closing is finished when the reply goes out.
        if (page_entry) pages->close(*page_id, page_entry);
        invocation.resolve(std::move(reply));
    };
    if (lane) {
        const auto ticket =
            environment.runtime.spawn_in_lane(lane->key, lane->limit, lane->start_by, std::move(task), lane->room);
        // The ticket exists only once the task has been handed over, so the task may already be
        // running when it is recorded.
        if (page_entry) pages->waiting_as(page_entry, environment.runtime, ticket);
    } else {
        environment.runtime.spawn_told(std::move(task));
    }
    return true;
}

}  // namespace kestrova
