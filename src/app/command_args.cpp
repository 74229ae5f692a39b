/*
 * Turns the JSON sent with a call into arguments of known types. extract_arguments walks the
 * argument rows of one command, tests the given values with check_type and copies the accepted
 * ones into the CommandArgs it returns. The getters then read that object through lookup, and
 * their conversions rely on the key having been declared with the matching type. A refusal travels
 * back as text: the type helpers supply the reason, and invalid_args_text puts the key and the
 * command in front of it.
 */
#include "app/command_args.hpp"

#include <expected>
#include <limits>

namespace kestrova {
namespace {

// How refusal texts name a value: "string \"x\"", "integer `1`", "sequence", "map", "null"...
std::string describe_json_value(const json& value) {
    // A string is dumped as JSON, so its quotes and escapes are part of the text; arrays and
    // objects are named by kind alone, which keeps their contents out of the refusal.
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::string: return "string " + value.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "unsupported value";
    }
}

// Reads an unsigned whole number no larger than `max`; the reason text on refusal.
std::optional<std::string> check_unsigned(const json& value, std::uint64_t max, std::string_view name) {
    if (value.is_number_unsigned()) {
        // For u32 the limit is 4294967295, so 5000000000 answers "invalid value: integer
        // `5000000000`, expected u32". For u64 this test cannot be true, since max is the largest
        // value the type holds.
        if (value.get<std::uint64_t>() > max) {
            return "invalid value: integer `" + value.dump() + "`, expected " + std::string(name);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {  // negative
        return "invalid value: integer `" + value.dump() + "`, expected " + std::string(name);
    }
    // Floating point values end here even when whole: 1.0 is refused with "invalid type: floating
    // point `1.0`, expected u64".
    return invalid_type_text(value, name);
}

std::optional<std::string> check_type(const ArgDefinition& arg, const json& value) {
    switch (arg.type) {
        case ArgType::Text:
            if (!value.is_string()) return invalid_type_text(value, "a string");
            return std::nullopt;
        case ArgType::Bool:
            if (!value.is_boolean()) return invalid_type_text(value, "a boolean");
            return std::nullopt;
        case ArgType::U32: return check_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
        case ArgType::U64: return check_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
        case ArgType::TextList:
            if (!value.is_array()) return invalid_type_text(value, "a sequence");
            for (const auto& item : value) {
                if (!item.is_string()) return invalid_type_text(item, "a string");
            }
            return std::nullopt;
        case ArgType::TextMap:
            if (!value.is_object()) return invalid_type_text(value, "a map");
            for (const auto& [name, item] : value.items()) {
                if (!item.is_string()) return invalid_type_text(item, "a string");
            }
            return std::nullopt;
        case ArgType::Any: return std::nullopt;
        case ArgType::Object:
            // A record's own check replaces the object test below, so it must itself refuse values
            // that are not objects.
            if (arg.check != nullptr) return arg.check(value);
            if (!value.is_object()) return invalid_type_text(value, "struct " + std::string(arg.record));
            return std::nullopt;
    }
    return std::nullopt;
}

const json& lookup(const json& values, std::string_view key) {
    // Static because callers receive a reference: the null for an absent key has to outlive the
    // call. A found value lives only as long as the CommandArgs that holds it.
    static const json null_value;
    auto it = values.find(key);
    return it == values.end() ? null_value : *it;
}

}  // namespace

std::string invalid_type_text(const json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

bool CommandArgs::has(std::string_view key) const { return m_values.contains(key); }

// Meant for required keys: for an absent one lookup yields null, and converting null to a string
// throws.
std::string CommandArgs::text(std::string_view key) const { return lookup(m_values, key).get<std::string>(); }

std::optional<std::string> CommandArgs::opt_text(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return text(key);
}

bool CommandArgs::boolean(std::string_view key) const { return lookup(m_values, key).get<bool>(); }

std::optional<bool> CommandArgs::opt_bool(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return boolean(key);
}

std::uint64_t CommandArgs::u64(std::string_view key) const {
    return lookup(m_values, key).get<std::uint64_t>();
}

std::optional<std::uint64_t> CommandArgs::opt_u64(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return u64(key);
}

std::optional<std::uint32_t> CommandArgs::opt_u32(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    // Lossless for a key declared U32, because check_unsigned has already refused anything above
    // 4294967295; a key declared U64 could lose its high bits here.
    return static_cast<std::uint32_t>(u64(key));
}

std::vector<std::string> CommandArgs::text_list(std::string_view key) const {
    return lookup(m_values, key).get<std::vector<std::string>>();
}

std::optional<std::vector<std::string>> CommandArgs::opt_text_list(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return text_list(key);
}

std::optional<std::map<std::string, std::string>> CommandArgs::opt_text_map(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return lookup(m_values, key).get<std::map<std::string, std::string>>();
}

const json& CommandArgs::value(std::string_view key) const { return lookup(m_values, key); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::expected<CommandArgs, std::string> extract_arguments(const CommandDefinition& command, const json& arguments,
                                                          bool bytes_payload) {
    json extracted = json::object();
    for (const ArgDefinition& arg : command.args) {
        const std::string name(command.name);
        const std::string key(arg.key);
        // Tested before presence, so a bytes payload is refused even when the argument is
        // optional, while a command that takes no arguments accepts it.
        if (bytes_payload) {
            return std::unexpected(invalid_args_text(
                command.name, arg.key,
                "command " + name + " expected a value for key " + key + " but the IPC call used a bytes payload"));
        }
        const bool present = arguments.is_object() && arguments.contains(key);
        // Arguments that are not an object count as having no keys: the command passes if all its
        // arguments are optional, and is otherwise refused at the first required one.
        if (!present) {
            if (arg.presence == Presence::Optional) continue;
            return std::unexpected(
                invalid_args_text(command.name, arg.key, "command " + name + " missing required key " + key));
        }
        const json& value = arguments.at(key);
        // Null means "not given" for an optional argument; a required one refuses it by type.
        if (value.is_null() && arg.presence == Presence::Optional && arg.type != ArgType::Any) continue;
        if (auto reason = check_type(arg, value)) {
            return std::unexpected(invalid_args_text(command.name, arg.key, *reason));
        }
        // Keys the command does not declare are never copied, so handlers do not see them. A
        // required Any argument given as null is stored, and has() is then true for it.
        extracted[key] = value;
    }
    return CommandArgs(std::move(extracted));
}

}  // namespace kestrova
