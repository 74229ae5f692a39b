#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop_port.hpp"
#include "core/json.hpp"
#include "core/permissions.hpp"

namespace kestrova {

// The opener plugin's own commands ("plugin:opener|<command>"), after the permission check passed.
// `open_url` opens only URLs inside the opener's granted scope; the page opens files and folders
// through the program's own commands, so the plugin's path commands answer a refusal. Nothing
// when the command is not the opener's.
std::optional<std::expected<json, std::string>> run_opener_command(const AccessList& access,
                                                                   DesktopPort* desktop,
                                                                   std::string_view command,
                                                                   const json& args);

}  // namespace kestrova
