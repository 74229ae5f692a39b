#include "app/allow_navigation.hpp"

#include "core/shell_channel.hpp"

namespace kestrova {

bool allow_navigation(std::string_view url) {
    // Any other document in the window would be a foreign page holding the app's window (and, on
    // a blob or data URL, the app's own origin): links out go to the desktop's browser instead.
    return is_app_origin_uri(url);
}

}  // namespace kestrova
