/*
 * Maps command names to their handlers, filled once on the first call of command_registry and only
 * read afterwards through the const reference it returns.
 */
#include "app/command_registry.hpp"

#include <stdexcept>

#include "app/command_table.hpp"
#include "commands/register.hpp"

namespace kestrova {

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
    if (match_command(name) == nullptr) {
        throw std::logic_error("handler for a command that is not in the table: " + std::string(name));
    }
    // A second handler for the same name replaces the first without an error.
    m_handlers.insert_or_assign(std::string(name), std::move(handler));
}

const CommandHandler* CommandRegistry::find(std::string_view name) const {
    auto it = m_handlers.find(name);
    return it == m_handlers.end() ? nullptr : &it->second;
}

const CommandRegistry& command_registry() {
    static const CommandRegistry registry = [] {
        CommandRegistry r;
        register_all_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace kestrova
