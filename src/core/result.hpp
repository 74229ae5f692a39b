/*
 * Gives fallible functions one return type, a value or a CommandError, and short ways to pass the
 * error on. fail() builds the error side, and the macros use it to leave the calling function
 * early, so that function must itself return a type that accepts an Unexpected. KESTROVA_TRY moves
 * the value out, which empties a named Result given to it.
 */
#pragma once

#include <expected>

#include "core/command_error.hpp"

namespace kestrova {

template <typename T>
using Result = std::expected<T, CommandError>;

using Unexpected = std::unexpected<CommandError>;

inline Unexpected fail(std::string_view code, std::string_view message) {
    return Unexpected(command_error_new(code, message));
}
// Hands on an existing error whole, as the macros do, instead of building one from a code and a
// message.
inline Unexpected fail(CommandError error) { return Unexpected(std::move(error)); }

}  // namespace kestrova

// Early return of the error of a Result expression; evaluates to its value otherwise.
#define KESTROVA_TRY(expr)                                                   \
    __extension__({                                                                     \
        auto&& kestrova_try_result_ = (expr);                                \
        if (!kestrova_try_result_) return ::kestrova::fail(std::move(kestrova_try_result_).error()); \
        std::move(kestrova_try_result_).value();                             \
    })

// For Result<void> expressions.
#define KESTROVA_TRY_VOID(expr)                                              \
    do {                                                                     \
        auto&& kestrova_try_result_ = (expr);                                \
        if (!kestrova_try_result_) return ::kestrova::fail(std::move(kestrova_try_result_).error()); \
    } while (false)
