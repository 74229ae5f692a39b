#pragma once

#include "core/desktop_port.hpp"

namespace kestrova::shell::detail {

class MainQueue;

// The desktop through GIO and GTK: the default handler, the file manager over D-Bus and the native
// file choosers. open and reveal may run on any thread; the dialogs are shown on the main thread
// (posted through the main queue) while the calling worker waits, so the main loop never blocks.
class GtkDesktop final : public DesktopPort {
  public:
    explicit GtkDesktop(MainQueue& main_queue) : m_main_queue(main_queue) {}
    Result<void> open(std::string_view url_or_path) override;
    Result<void> reveal(const std::filesystem::path& item) override;
    Result<std::optional<std::filesystem::path>> pick(const OpenDialogRequest& request) override;
    Result<std::optional<std::filesystem::path>> pick_save(const SaveDialogRequest& request) override;

  private:
    MainQueue& m_main_queue;
};

}  // namespace kestrova::shell::detail
