#pragma once

#include "core/desktop_port.hpp"

namespace kestrova::shell::detail {

// The desktop through GIO and GTK: the default handler, the file manager over D-Bus and the native
// file choosers. open and reveal may run on any thread; the dialogs are shown on the main thread
// while the calling worker waits, so the main loop never blocks.
class GtkDesktop final : public DesktopPort {
  public:
    Result<void> open(std::string_view url_or_path) override;
    Result<void> reveal(const std::filesystem::path& item) override;
    Result<std::optional<std::filesystem::path>> pick(const OpenDialogRequest& request) override;
    Result<std::optional<std::filesystem::path>> pick_save(const SaveDialogRequest& request) override;
};

}  // namespace kestrova::shell::detail
