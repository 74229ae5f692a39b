/*
 * Writes the page's messages to the developer log, stamped with the current time, and tells the
 * page where that log is.
 */
#include <chrono>

#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "core/app_data.hpp"
#include "core/paths.hpp"
#include "services/app_data/dev_log.hpp"

namespace kestrova {
namespace {

Result<json> write_dev_log_command(const CommandArgs& args, CommandContext&) {
    // Whole seconds since the epoch; duration_cast drops the fraction, so 12.9 seconds becomes 12.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    write_dev_log(args.text("level"), args.text("message"), now.count());
    return json(nullptr);
}

// Here a path that cannot be worked out is an error for the page.
Result<json> get_dev_log_path(const CommandArgs&, CommandContext&) {
    return json(path_to_string(KESTROVA_TRY(dev_log_path())));
}

}  // namespace

void register_devlog_commands(CommandRegistry& registry) {
    registry.add("write_dev_log", write_dev_log_command);
    registry.add("get_dev_log_path", get_dev_log_path);
}

}  // namespace kestrova
