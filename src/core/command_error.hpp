#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.hpp"

namespace kestrova {

// The one error record every command fails with.
struct CommandError {
    std::string code;
    std::string message;
    std::optional<std::string> path;
    std::optional<std::string> blocker_type;

    bool operator==(const CommandError&) const = default;
};

CommandError command_error_new(std::string_view code, std::string_view message);
CommandError command_error_formatted(std::string_view code, std::string message);

// Maps an OS error: ENOENT -> NOT_FOUND, EACCES/EPERM -> PERMISSION_DENIED, else IO_ERROR.
// The message is "<system text> (os error N)".
CommandError command_error_from_io(const std::error_code& ec);
CommandError command_error_from_errno(int err);
// An I/O failure that carries its own text instead of a system code (invalid UTF-8, short read).
CommandError command_error_io_text(std::string message);

// An HTTP client error and its causes, nearest first; each cause not already contained is appended
// after ": ".
CommandError command_error_from_error_chain(std::string_view error_text,
                                            const std::vector<std::string>& causes);

CommandError with_blocker_type(CommandError error, std::string_view blocker_type);

json command_error_to_json(const CommandError& error);
std::string command_error_display(const CommandError& error);

// "<system text> (os error N)".
std::string os_error_text(int err);

}  // namespace kestrova
