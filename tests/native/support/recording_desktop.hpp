/*
 * Stands in for the desktop: a call logs its argument and returns the answer set beforehand,
 * without opening anything or showing a dialog. The mutex covers the calls, but the public lists
 * and answers are reached without it, so a test should set answers before commands run and read
 * the lists once they have finished.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop_port.hpp"

namespace kestrova::testing {

// Records what commands hand to the desktop and answers what the test set.
class RecordingDesktop final : public DesktopPort {
  public:
    Result<void> open(std::string_view url_or_path) override {
        std::lock_guard lock(m_mutex);
        opened.emplace_back(url_or_path);
        // The request is already logged here, so a failed open still shows up in the list.
        if (open_error) return fail("ANY", *open_error);
        return {};
    }
    Result<void> reveal(const std::filesystem::path& item) override {
        std::lock_guard lock(m_mutex);
        revealed.push_back(item);
        if (reveal_error) return fail("ANY", *reveal_error);
        return {};
    }
    Result<std::optional<std::filesystem::path>> pick(const OpenDialogRequest& request) override {
        std::lock_guard lock(m_mutex);
        picks.push_back(request);
        return pick_answer;
    }
    Result<std::optional<std::filesystem::path>> pick_save(const SaveDialogRequest& request) override {
        std::lock_guard lock(m_mutex);
        saves.push_back(request);
        return pick_answer;
    }

    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<OpenDialogRequest> picks;
    std::vector<SaveDialogRequest> saves;
    std::optional<std::string> open_error;
    std::optional<std::string> reveal_error;
    // The default is a success that holds no path, which is different from a failed Result. Both
    // pick and pick_save return it.
    Result<std::optional<std::filesystem::path>> pick_answer = std::optional<std::filesystem::path>();

  private:
    std::mutex m_mutex;
};

}  // namespace kestrova::testing
