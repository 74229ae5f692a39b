#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/desktop_port.hpp"
#include "core/json.hpp"

namespace kestrova {

// Reads the options of the open dialog: an object {filters, properties} or the array of those two
// values; each filter an object {name, extensions} or the array of those two. Folder mode when
// `properties` holds "openDirectory"; "*" extensions are dropped and a filter left without any is
// skipped. On refusal, the reason text of the channel.
std::expected<OpenDialogRequest, std::string> parse_open_dialog_options(const json& value);

// The channel's shape check for the argument.
std::optional<std::string> check_open_dialog_options(const json& value);

}  // namespace kestrova
