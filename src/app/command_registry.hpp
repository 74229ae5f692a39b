#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "app/command_context.hpp"
#include "core/result.hpp"

namespace kestrova {

using CommandHandler = std::function<Result<json>(const CommandArgs&, CommandContext&)>;

// Binds command names of the table to the functions that run them.
class CommandRegistry {
public:
    void add(std::string_view name, CommandHandler handler);
    const CommandHandler* find(std::string_view name) const;

private:
    std::map<std::string, CommandHandler, std::less<>> m_handlers;
};

// The registry with every area's commands.
const CommandRegistry& command_registry();

}  // namespace kestrova
