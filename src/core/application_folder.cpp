/*
 * Follows Linux's /proc/self/exe link to the running binary, so neither the working directory nor
 * argv matters, and returns the canonical form of its parent folder; each failing step becomes a
 * Result error.
 */
#include "core/application_folder.hpp"

#include <system_error>

namespace kestrova {

Result<std::filesystem::path> application_folder() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(command_error_formatted("IO_ERROR", os_error_text(ec.value())));
    const auto parent = executable.parent_path();
    if (parent.empty()) return fail("INVALID_PATH", "Could not resolve the application folder.");
    auto canonical = std::filesystem::canonical(parent, ec);
    if (ec) return fail("INVALID_PATH", "Could not resolve the application folder.");
    return canonical;
}

}  // namespace kestrova
