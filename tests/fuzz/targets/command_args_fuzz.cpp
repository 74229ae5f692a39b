// Command calls as the page sends them: an invoke message, or arguments for a table command picked
// by the first byte. Every command is bound to a checker instead of its handler, so nothing runs for
// real; once the arguments pass extraction, the typed accessors must read them without throwing.
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "app/command_args.hpp"
#include "app/command_table.hpp"
#include "app/handle_invoke.hpp"
#include "core/shell_channel.hpp"
#include "fuzz_support.hpp"
#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"

using namespace kestrova;

namespace {

constexpr std::string_view kInvokeKey = "fuzz-invoke-key";

// Reads one argument through the accessor that fits its declared type and presence. The values are
// mostly discarded: the point is that the read does not throw, which checking_registry turns into
// a broken invariant.
void read_argument(const CommandArgs& args, const ArgDefinition& arg) {
    const bool required = arg.presence == Presence::Required;
    if (required) fuzz::expect(args.has(arg.key), "a required argument passed without being there", arg.key);
    switch (arg.type) {
        case ArgType::Text: required ? (void)args.text(arg.key) : (void)args.opt_text(arg.key); break;
        case ArgType::Bool: required ? (void)args.boolean(arg.key) : (void)args.opt_bool(arg.key); break;
        case ArgType::U32:
            // Read at 64 bits first, so that narrowing cannot hide an oversized value: 4294967295
            // passes, 4294967296 fails. An absent optional argument counts as 0.
            fuzz::expect(args.opt_u64(arg.key).value_or(0) <= std::numeric_limits<std::uint32_t>::max(),
                         "a u32 argument passed out of range", arg.key);
            (void)args.opt_u32(arg.key);
            break;
        case ArgType::U64: required ? (void)args.u64(arg.key) : (void)args.opt_u64(arg.key); break;
        case ArgType::TextList: required ? (void)args.text_list(arg.key) : (void)args.opt_text_list(arg.key); break;
        case ArgType::TextMap:
            // The accessor stands on the left of || so that it also runs for optional maps;
            // swapped, the short circuit would skip the read.
            fuzz::expect(args.opt_text_map(arg.key).has_value() || !required, "a required map is missing", arg.key);
            break;
        case ArgType::Any: (void)args.value(arg.key); break;
        case ArgType::Object:
            // The object test applies only to arguments without a check of their own, and an
            // absent optional one is skipped.
            if (arg.check == nullptr && args.has(arg.key)) {
                fuzz::expect(args.value(arg.key).is_object(), "a record argument passed that is no object", arg.key);
            }
            break;
    }
}

CommandRegistry checking_registry() {
    CommandRegistry registry;
    for (const auto& command : command_table()) {
        // The lambda keeps a reference to the table entry, so the entries must outlive the
        // registry.
        registry.add(command.name, [&command](const CommandArgs& args, CommandContext&) -> Result<json> {
            try {
                for (const auto& arg : command.args) read_argument(args, arg);
            } catch (const std::exception& error) {
                fuzz::invariant_broken("reading extracted arguments threw", error.what());
            }
            return json(nullptr);
        });
    }
    return registry;
}

// Members are initialised in declaration order: context is built from the four before it, and
// environment from registry, context and runtime. Reordering them would hand out members that are
// not constructed yet.
struct Channel {
    NullEventSink events;
    GameMonitor monitor;
    UpdateState update_state;
    SetupUiState setup_state;
    CommandContext context{events, monitor, update_state, setup_state};
    AsyncRuntime runtime{1};
    CommandRegistry registry = checking_registry();
    InvokeEnvironment environment{registry, context, runtime};

    void call(InvokeMessage message) {
        std::optional<InvokeReply> reply;
        std::mutex mutex;
        // args is moved but cmd is not, because the checks below still need the name.
        const bool recognised = handle_invoke(Invocation{message.cmd, std::move(message.args), message.bytes_payload,
                                                         [&](InvokeReply r) {
                                                             std::lock_guard lock(mutex);
                                                             reply = std::move(r);
                                                         }},
                                              environment);
        // The callback holds references to reply and mutex, both local to this call, so pending
        // work must end before reply is read and before they go out of scope.
        runtime.wait_idle();
        // Comparing both answers catches a table command that is dropped as well as an unknown
        // name that is accepted.
        fuzz::expect(recognised == (match_command(message.cmd) != nullptr), "a table command was not recognised",
                     message.cmd);
        if (!recognised) return;
        fuzz::expect(reply.has_value(), "a recognised command was not answered", message.cmd);
        (void)reply->payload.dump();
        if (!reply->ok) {
            // The checkers answer success whenever they return, so the only failure accepted here
            // is a refusal of the arguments.
            const bool refusal = reply->payload.is_string() &&
                                 reply->payload.get<std::string>().starts_with("invalid args `");
            fuzz::expect(refusal, "a failure that is not an argument refusal", reply->payload.dump());
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Channel channel;
    if (size < 2) return 0;
    const auto table = command_table();
    // The modulo maps any byte to a valid entry: in a table of 10, byte 23 picks entry 3. The low
    // bit of the second byte sets the payload flag, and the rest is the JSON document.
    const auto& picked = table[data[0] % table.size()];
    const bool bytes_payload = (data[1] & 1) != 0;
    // With exceptions switched off, malformed JSON comes back as a discarded value, and the input
    // is passed over.
    const json document = json::parse(fuzz::as_text(data + 2, size - 2), nullptr, false);
    if (document.is_discarded()) return 0;

    // A document that parses as an invoke message names its own command, so the picked entry and
    // payload flag go unused. Otherwise the whole document becomes the arguments of the picked
    // command.
    if (auto message = parse_invoke_message(document, kInvokeKey)) {
        channel.call(std::move(*message));
        return 0;
    }
    channel.call(InvokeMessage{std::string(picked.name), document, bytes_payload});
    return 0;
}
