/*
 * Takes a page's call into the program and brings its answer back. on_invoke checks the page's
 * address, the nesting depth and the message itself, then sends plugin commands to
 * run_plugin_command and other names to parts.invoke. Plugin commands are answered before the
 * handler returns, while the others answer through a resolve callback that posts to the main
 * queue. Both ways end in answer_text, which consumes the PendingReply. The signal handler holds
 * the address of parts, so parts must stay in place for as long as the content manager can emit.
 */
#include <jsc/jsc.h>

#include "core/permissions.hpp"
#include "core/shell_channel.hpp"
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {
namespace {

// A page call waiting for its answer; answered and freed on the main thread, exactly once. It keeps
// nothing of the call's own context (see ShellBuilder::Parts::answer_context).
struct PendingReply {
    // A reference of its own, taken in on_invoke and given back in answer_text, so the reply can
    // outlast the signal handler.
    WebKitScriptMessageReply* reply;
    // Borrowed from parts.answer_context and shared by the pending replies, so answering one does
    // not release it.
    JSCContext* answers;
};

// The envelope travels as JSON text and the bridge parses it: converting it to a value here would
// not keep the order of an object's members.
std::string envelope_text(bool ok, json payload) {
    // The -1 asks for compact output. The replace handler puts U+FFFD in place of invalid UTF-8,
    // where the default handler would throw and leave the call unanswered.
    return reply_envelope(ok, std::move(payload)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Consumes pending: the pointer is dead once this returns.
void answer_text(PendingReply* pending, const std::string& text) {
    // Passing a C string loses nothing, because the JSON text writes a NUL inside a string as an
    // escape and not as a raw byte.
    JSCValue* value = jsc_value_new_string(pending->answers, text.c_str());
    if (value != nullptr) {
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending->reply, "the answer could not be read");
    }
    webkit_script_message_reply_unref(pending->reply);
    delete pending;
}

void answer(PendingReply* pending, bool ok, json payload) {
    answer_text(pending, envelope_text(ok, std::move(payload)));
}

// Builds one wording for argument errors: key event, command listen and reason "expected a string"
// give "invalid args `event` for command `listen`: expected a string".
std::string args_refusal(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// Handles listen and unlisten on the event bus. The id returned by listen is what the page later
// passes back as eventId.
std::expected<json, std::string> event_command(ShellBuilder::Parts& parts, std::string_view command,
                                               const json& args) {
    // Shared by both commands, so they refuse a missing, null, non-string or badly named event
    // alike, before the bus is touched.
    auto event_arg = [&]() -> std::expected<std::string, std::string> {
        auto it = args.find("event");
        if (it == args.end() || it->is_null()) {
            return std::unexpected(args_refusal(
                "event", command, "command " + std::string(command) + " missing required key event"));
        }
        if (!it->is_string()) return std::unexpected(args_refusal("event", command, "expected a string"));
        std::string event = it->get<std::string>();
        if (!is_valid_event_name(event)) {
            return std::unexpected(
                args_refusal("event", command,
                             "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
        }
        return event;
    };
    if (command == "listen") {
        auto event = event_arg();
        if (!event) return std::unexpected(event.error());
        return parts.events.listen(*event);
    }
    if (command == "unlisten") {
        auto event = event_arg();
        if (!event) return std::unexpected(event.error());
        auto it = args.find("eventId");
        if (it == args.end() || it->is_null()) {
            return std::unexpected(
                args_refusal("eventId", command, "command unlisten missing required key eventId"));
        }
        // The parser stores an integer without a minus sign as unsigned, so -1 and 1.0 fail the
        // first test. The range test must come before the cast below: 4294967295 passes, but
        // 4294967296 would be cut to 0 and name another listener.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xffffffffULL) {
            return std::unexpected(args_refusal("eventId", command, "expected an unsigned 32-bit number"));
        }
        parts.events.unlisten(*event, static_cast<std::uint32_t>(it->get<std::uint64_t>()));
        return nullptr;
    }
    return std::unexpected("plugin:event|" + std::string(command) + " is not supported");
}

// The permission check comes first and uses the full command key, so a refused command reaches
// neither the window, the event bus nor a plugin.
std::expected<json, std::string> run_plugin_command(ShellBuilder::Parts& parts, const PluginCommand& command,
                                                    const std::string& key, const json& args) {
    if (auto refusal = check_plugin_command(parts.config->access, key, "main", ExecutionContext::Local)) {
        return std::unexpected(*refusal);
    }
    // With no window the command falls through to the plugin loop. With one, a name the window
    // does not know skips that loop and ends at the refusal below.
    if (command.plugin == "window" && parts.window) {
        if (auto result = parts.window->window_command(command.command, args)) return *result;
    } else if (command.plugin == "event") {
        return event_command(parts, command.command, args);
    } else {
        for (const auto& plugin : parts.plugins) {
            if (plugin.name != command.plugin || !plugin.commands) continue;
            // An empty result means the plugin does not know the command, so the search goes on to
            // a later plugin of the same name. An error result is still a result and ends it.
            if (auto result = plugin.commands(command.command, args)) return *result;
        }
    }
    return std::unexpected(key + " is not supported");
}

// Returns TRUE on every path to tell WebKit that the reply is dealt with here, even when the
// answer comes later.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    // Only the app's own page may call in; the key below proves the call came from our bridge.
    const char* uri = parts.view != nullptr ? webkit_web_view_get_uri(parts.view) : nullptr;
    if (uri == nullptr || !is_app_origin_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply, "invoke refused: not the application's page");
        return TRUE;
    }
    // The bridge posts JSON text; a script that bypasses it may post a value.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    // A deeply nested message is refused on its text, before anything walks it recursively.
    const bool too_deep = text != nullptr && !json_nesting_within(text, kMaxInvokeNesting);
    // With exceptions off, bad JSON gives a discarded value instead of a throw across the C signal
    // frames. It then goes to parse_invoke_message like any other message.
    const json message = text != nullptr && !too_deep ? json::parse(text, nullptr, false) : json();
    g_free(text);

    // From here each path must answer pending exactly once, or the reply and this allocation leak
    // and the page's promise stays open.
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), parts.answer_context};
    if (too_deep) {
        answer(pending, false, "invalid invoke message: nested too deeply");
        return TRUE;
    }
    auto parsed = parse_invoke_message(message, parts.invoke_key);
    if (!parsed) {
        answer(pending, false, parsed.error());
        return TRUE;
    }
    if (auto plugin = parse_plugin_command(parsed->cmd)) {
        auto result = run_plugin_command(parts, *plugin, parsed->cmd, parsed->args);
        if (result) {
            answer(pending, true, std::move(*result));
        } else {
            answer(pending, false, result.error());
        }
        return TRUE;
    }

    Invocation invocation;
    invocation.name = parsed->cmd;
    invocation.arguments = std::move(parsed->args);
    invocation.bytes_payload = parsed->bytes_payload;
    // An async command resolves on its worker: the envelope (a big answer's text included) is
    // written there, and the main thread only hands it over.
    invocation.resolve = [&queue = parts.queue, pending](InvokeReply answer_value) {
        queue.post([pending, text = envelope_text(answer_value.ok, std::move(answer_value.payload))] {
            answer_text(pending, text);
        });
    };
    // Copied now because the invocation is moved away below, and the not-found text still needs
    // the name.
    const std::string name = invocation.name;
    const bool recognised = parts.invoke && parts.invoke(std::move(invocation));
    // A false return must mean that resolve was not and will not be called, otherwise pending
    // would be answered twice.
    if (!recognised) answer(pending, false, command_not_found_text(name));
    return TRUE;
}

}  // namespace

void connect_invoke_channel(ShellBuilder::Parts& parts) {
    // Created before the signal is connected, because on_invoke copies this pointer into each
    // PendingReply.
    parts.answer_context = jsc_context_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(parts.content_manager,
                                                                           kInvokeHandlerName, nullptr);
    // The part after the double colon is a signal detail, so messages for other handler names do
    // not reach on_invoke.
    const std::string signal = std::string("script-message-with-reply-received::") + kInvokeHandlerName;
    g_signal_connect(parts.content_manager, signal.c_str(), G_CALLBACK(on_invoke), &parts);
    const std::string script = bridge_script(parts.invoke_key);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The manager keeps its own reference to the script, which is why ours is dropped right after.
    webkit_user_content_manager_add_script(parts.content_manager, user_script);
    webkit_user_script_unref(user_script);
}

}  // namespace kestrova::shell::detail
