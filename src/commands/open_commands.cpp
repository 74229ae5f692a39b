#include "app/command_registry.hpp"
#include "commands/register.hpp"

namespace kestrova {

// Commands of this area answer NOT_IMPLEMENTED until they are registered here.
void register_open_commands(CommandRegistry& /*registry*/) {}

}  // namespace kestrova
