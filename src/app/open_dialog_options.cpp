/*
 * Turns the JSON argument of the open dialog into an OpenDialogRequest, or into the text that says
 * why it was refused. Each record first goes through one step that lays its fields out in a fixed
 * order, so the code after it reads them by index whether an object or an array came in. Parsing
 * stops at the first fault, with properties looked at before filters. The shape check runs the
 * same parser and keeps just its error, so the check and the real parse cannot disagree.
 */
#include "app/open_dialog_options.hpp"

#include <algorithm>

#include "app/command_args.hpp"

namespace kestrova {
namespace {

using Refusal = std::unexpected<std::string>;

Refusal invalid_type(const json& value, std::string_view expected) {
    return Refusal(invalid_type_text(value, expected));
}

// A record given as an object or as an array of its fields in order. Missing fields of an object
// are null; an array must hold exactly one value per field.
std::expected<std::vector<json>, std::string> record_fields(const json& value, std::string_view record,
                                                            std::initializer_list<std::string_view> fields) {
    std::vector<json> out;
    if (value.is_object()) {
        // The order of `fields` sets the index each value gets in the result. Keys of the object
        // that are not listed are ignored.
        for (auto field : fields) {
            auto it = value.find(field);
            out.push_back(it == value.end() ? json(nullptr) : *it);
        }
        return out;
    }
    if (value.is_array()) {
        // A filter given as ["Images"] has one value for two fields and answers "invalid length 1,
        // expected struct DialogFilter with 2 elements".
        if (value.size() != fields.size()) {
            return Refusal("invalid length " + std::to_string(value.size()) + ", expected struct " +
                           std::string(record) + " with " + std::to_string(fields.size()) + " elements");
        }
        return std::vector<json>(value.begin(), value.end());
    }
    return invalid_type(value, "struct " + std::string(record));
}

// Null is refused like any other non-array, so a caller that accepts null has to test for it
// first. One item that is not a string refuses the whole list.
std::expected<std::vector<std::string>, std::string> text_list(const json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return invalid_type(item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::expected<DialogFilter, std::string> parse_filter(const json& value) {
    auto fields = record_fields(value, "DialogFilter", {"name", "extensions"});
    if (!fields) return Refusal(fields.error());
    const json& name = (*fields)[0];
    const json& extensions = (*fields)[1];
    // By now a missing key and an explicit null both read as null, so the original object is asked
    // again: {} answers "missing field `name`", while {"name": null, "extensions": []} gets the
    // type refusal below. An array needs no such test, as its length was already checked.
    if (value.is_object() && !value.contains("name")) return Refusal("missing field `name`");
    if (value.is_object() && !value.contains("extensions")) return Refusal("missing field `extensions`");
    if (!name.is_string()) return invalid_type(name, "a string");
    auto list = text_list(extensions);
    if (!list) return Refusal(list.error());
    return DialogFilter{name.get<std::string>(), std::move(*list)};
}

}  // namespace

std::expected<OpenDialogRequest, std::string> parse_open_dialog_options(const json& value) {
    auto fields = record_fields(value, "OpenDialogOptions", {"filters", "properties"});
    if (!fields) return Refusal(fields.error());
    OpenDialogRequest request;
    // An absent or null `properties` leaves the request's default kind in place. Words other than
    // "openDirectory" are accepted and have no effect.
    if (const json& properties = (*fields)[1]; !properties.is_null()) {
        auto list = text_list(properties);
        if (!list) return Refusal(list.error());
        if (std::ranges::find(*list, "openDirectory") != list->end()) request.kind = PickKind::Folder;
    }
    if (const json& filters = (*fields)[0]; !filters.is_null()) {
        if (!filters.is_array()) return invalid_type(filters, "a sequence");
        for (const auto& item : filters) {
            auto filter = parse_filter(item);
            if (!filter) return Refusal(filter.error());
            // "*" means any file, which a dialog shows without a filter.
            std::erase(filter->extensions, "*");
            // Extensions ["png", "*"] leave a filter for png, while ["*"] or an empty list adds no
            // filter at all.
            if (!filter->extensions.empty()) request.filters.push_back(std::move(*filter));
        }
    }
    return request;
}

std::optional<std::string> check_open_dialog_options(const json& value) {
    auto parsed = parse_open_dialog_options(value);
    if (parsed) return std::nullopt;
    return parsed.error();
}

}  // namespace kestrova
