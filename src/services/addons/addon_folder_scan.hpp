#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {

struct AddonFolderScanEntry {
    std::string folder;
    std::string folder_path;
    std::string toc_file;
    std::string kestrova_file;
    bool toc_exists = false;
    bool kestrova_exists = false;
    std::string toc_version;
    std::optional<std::string> kestrova_content;
};

struct AddonFolderScan {
    std::vector<std::string> folders;
    std::vector<AddonFolderScanEntry> results;
};

void to_json(json& out, const AddonFolderScanEntry& entry);
void to_json(json& out, const AddonFolderScan& scan);

// Every addon folder of an AddOns folder with its .toc version and tracking file text. One
// unreadable addon folder never fails the scan. The AddOns folder is listed, and every addon folder
// read, through descriptors reached from the guard's root and never through a link below it;
// `seams.after_check` runs once the addon folders are listed, before they are read.
Result<AddonFolderScan> scan_addon_folder_metadata(std::string_view addons_dir, const ReadSeams& seams = {});

}  // namespace kestrova
