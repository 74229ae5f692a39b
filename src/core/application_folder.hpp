#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace kestrova {

// The canonical folder that holds the running executable.
Result<std::filesystem::path> application_folder();

}  // namespace kestrova
