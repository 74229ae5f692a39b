#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {
namespace {

Result<json> get_app_info(const CommandArgs&, CommandContext&) {
    json info = json::object();
    info["version"] = build::kVersion;
    info["platform"] = "linux";
    info["name"] = build::kProductName;
    return info;
}

}  // namespace

void register_app_commands(CommandRegistry& registry) { registry.add("get_app_info", get_app_info); }

}  // namespace kestrova
