#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrova {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

enum class PickKind { File, Folder };

struct OpenDialogRequest {
    PickKind kind = PickKind::File;
    std::vector<DialogFilter> filters;
};

struct SaveDialogRequest {
    std::string title;
    std::filesystem::path start_folder;
    std::string file_name;
    std::vector<DialogFilter> filters;
};

// The desktop services the shell offers to commands: the default handler, the file manager and the
// native file dialogs. The dialogs are called from a worker thread and block only that thread until
// the user closes them; they answer nothing when cancelled and INVALID_PATH for a non-local pick.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    virtual Result<void> open(std::string_view url_or_path) = 0;
    virtual Result<void> reveal(const std::filesystem::path& item) = 0;
    virtual Result<std::optional<std::filesystem::path>> pick(const OpenDialogRequest& request) = 0;
    virtual Result<std::optional<std::filesystem::path>> pick_save(const SaveDialogRequest& request) = 0;
};

}  // namespace kestrova
