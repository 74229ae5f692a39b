/*
 * Reports on the application's caches and clears them, working in both cases from the paths that
 * collect_cache_paths finds at the time of the call.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/app_data/cache_cleanup.hpp"

namespace kestrova {
namespace {

Result<json> get_cache_info(const CommandArgs&, CommandContext&) {
    return measure_cache(KESTROVA_TRY(collect_cache_paths()));
}

Result<json> clear_cache_command(const CommandArgs&, CommandContext&) {
    const auto paths = KESTROVA_TRY(collect_cache_paths());
    // The callback lets clear_cache collect the paths again by itself, as the list passed first is
    // only a snapshot.
    return clear_cache(paths, [] { return collect_cache_paths(); });
}

}  // namespace

void register_cache_commands(CommandRegistry& registry) {
    registry.add("get_cache_info", get_cache_info);
    registry.add("clear_cache", clear_cache_command);
}

}  // namespace kestrova
