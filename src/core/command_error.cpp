/*
 * Builds the error records commands fail with and renders them as JSON or plain text. OS errors go
 * through command_error_from_errno, which picks the code and takes its message from os_error_text.
 * Failures without a system code keep their own text under IO_ERROR.
 */
#include "core/command_error.hpp"

#include <cerrno>
#include <cstring>

namespace kestrova {

CommandError command_error_new(std::string_view code, std::string_view message) {
    return CommandError{std::string(code), std::string(message), std::nullopt, std::nullopt};
}

CommandError command_error_formatted(std::string_view code, std::string message) {
    return CommandError{std::string(code), std::move(message), std::nullopt, std::nullopt};
}

std::string os_error_text(int err) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(err) + ")";
}

CommandError command_error_from_errno(int err) {
    std::string_view code = "IO_ERROR";
    if (err == ENOENT) {
        code = "NOT_FOUND";
    } else if (err == EACCES || err == EPERM) {
        code = "PERMISSION_DENIED";
    }
    return command_error_new(code, os_error_text(err));
}

CommandError command_error_from_io(const std::error_code& ec) {
    // Only these categories are read as errno values; in another one the number 2 need not mean
    // ENOENT, so just its message is used.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return command_error_from_errno(ec.value());
    }
    return command_error_io_text(ec.message());
}

CommandError command_error_io_text(std::string message) {
    return command_error_formatted("IO_ERROR", std::move(message));
}

CommandError command_error_from_error_chain(std::string_view error_text,
                                            const std::vector<std::string>& causes) {
    std::string text(error_text);
    for (const auto& cause : causes) {
        // The search covers the text built so far, so a repeated cause appears once: "send failed"
        // with "timed out" twice gives "send failed: timed out".
        if (cause.empty() || text.find(cause) != std::string::npos) continue;
        text += ": ";
        text += cause;
    }
    return command_error_formatted("IO_ERROR", std::move(text));
}

CommandError with_blocker_type(CommandError error, std::string_view blocker_type) {
    error.blocker_type = std::string(blocker_type);
    return error;
}

json command_error_to_json(const CommandError& error) {
    // Members in byte order of their names, as a generic object is written.
    json out = json::object();
    // An unset optional field is left out of the object, not written as null.
    if (error.blocker_type) out["blockerType"] = *error.blocker_type;
    out["code"] = error.code;
    out["message"] = error.message;
    if (error.path) out["path"] = *error.path;
    return out;
}

std::string command_error_display(const CommandError& error) { return error.message; }

}  // namespace kestrova
