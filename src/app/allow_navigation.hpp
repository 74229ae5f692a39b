#pragma once

#include <string_view>

namespace kestrova {

// The hook of "kestrova-external-nav": whether a web view of the application may load `url`.
// Only the app's own pages (kestrova://app/...) are ever loaded.
bool allow_navigation(std::string_view url);

}  // namespace kestrova
