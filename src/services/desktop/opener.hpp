#pragma once

#include <string_view>

#include "core/desktop_port.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrova {

// Hands an http(s) URL, trimmed, to the desktop's default handler.
Result<void> open_external_url(DesktopPort& desktop, std::string_view url);

// Opens an existing file or folder with its default application.
Result<void> open_user_path(DesktopPort& desktop, std::string_view path);

// Shows the item selected in the file manager. A missing file in the data folder is first created
// empty; any other missing item is "NOT_FOUND".
Result<void> show_item_in_folder(DesktopPort& desktop, std::string_view file_path);

// The picked path in a list, or an empty list when the user cancels.
Result<json> show_open_dialog(DesktopPort& desktop, const OpenDialogRequest& request);

}  // namespace kestrova
