#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrova {

inline constexpr std::string_view kDefaultLocale = "enUS";

// A host name or address with an optional port; blanks around it are allowed. Nothing else may
// reach the game's files, where a line break or quote would add settings of its own.
bool is_valid_realmlist(std::string_view text);

struct DataEntry {
    std::string name;
    bool is_folder = false;  // the entry's own type: a link to a folder is not one
};

// The first folder of the listing that names a known locale (ASCII case ignored), spelled as in the
// locale table; "enUS" when none does.
std::string choose_locale(const std::vector<DataEntry>& listing);

enum class PortalMode { PortalOnly, PortalAndRealmlist };

// Config.wtf with old portal lines (and, in PortalAndRealmlist mode, realm list lines) removed,
// trailing empty lines dropped and the portal line appended; no line feed after it.
std::string rewrite_config_portal(std::string_view config, std::string_view realmlist, PortalMode mode);

struct RealmlistSeams {
    std::function<void()> after_check;  // runs between the guard and the first write
};

// Writes the realm list where the expansion reads it: realmlist.wtf in the locale folder under Data,
// the portal line of Config.wtf, both (mop) or nothing (classic clients). Data and WTF (a link the
// user made there honoured) are guarded first; then everything is reached from them by descriptor:
// a link below them, or one swapped in for them since the check, is refused ("IO_ERROR"), never
// followed or written through, and each file lands whole by rename.
Result<void> update_realmlist_files(const std::filesystem::path& game_folder, std::string_view version,
                                    std::string_view realmlist, const RealmlistSeams& seams = {});
Result<void> write_config_portal(const std::filesystem::path& game_folder, std::string_view realmlist,
                                 PortalMode mode, const RealmlistSeams& seams = {});

// Copies Config.wtf to Config.wtf.backup when it exists; errors are dropped.
void backup_config_wtf(const std::filesystem::path& exe_folder);
// Puts the backup back over Config.wtf and removes it once copied; errors are dropped.
void restore_config_wtf(const std::filesystem::path& exe_folder);

}  // namespace kestrova
