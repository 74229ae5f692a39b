#pragma once

#include <filesystem>
#include <string>

namespace kestrova::e2e {

// Writes the whole X screen (the Xvfb display of the test) as a PNG file; answers an error text,
// empty on success.
std::string save_screen_png(const std::filesystem::path& file);

// Where end-to-end artifacts go: KESTROVA_E2E_ARTIFACTS, else the working folder.
std::filesystem::path artifact_dir();

}  // namespace kestrova::e2e
