#include "app/allow_navigation.hpp"

#include <array>
#include <string>

#include "core/shell_channel.hpp"
#include "core/text.hpp"

namespace kestrova {

bool allow_navigation(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string scheme = ascii_lowercase(url.substr(0, colon));
    static constexpr std::array<std::string_view, 8> kAllowed = {"ipc",   "blob",     "data", "asset",
                                                                 "about", kAppScheme, "http", "https"};
    for (const auto allowed : kAllowed) {
        if (scheme == allowed) return true;
    }
    return false;
}

}  // namespace kestrova
