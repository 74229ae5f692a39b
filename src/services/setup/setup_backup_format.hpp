#pragma once

#include <string_view>

#include "core/command_error.hpp"
#include "core/json.hpp"

namespace kestrova {

// The entry that marks an archive as a setup backup; always the archive's last entry.
inline constexpr std::string_view kSetupMetadataEntry = "setup.kestrova";
inline constexpr std::string_view kSetupBackupSchema = "kestrova.setup.backup.v1";

// The failed answer of a setup backup command: {"success":false,"message","errorCode"}, with
// PERMISSION_DENIED reported as EPERM.
json setup_failure_answer(const CommandError& error);

}  // namespace kestrova
