/*
 * Puts a server address into the text files the game reads at start, and keeps a backup of
 * Config.wtf. The version text decides which of the Data and WTF folders are concerned. The
 * folders needed are guarded first, then the after_check hook runs, and after that the writers
 * open the guarded folders and work below them by descriptor. Backup and restore use the same
 * guard, but drop their errors and never create the WTF folder.
 */
#include "services/game/realmlist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/addons/user_files.hpp"
#include "services/game/game_folder.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Holds the spelling that choose_locale returns. The order has no effect on the choice, since the
// folder listing is walked first and a name can equal just one entry.
constexpr std::array<std::string_view, 12> kLocales = {"enUS", "enGB", "deDE", "frFR", "esES", "esMX",
                                                       "ruRU", "ptBR", "itIT", "zhCN", "zhTW", "koKR"};
// The closing blank is part of the match, so a setting whose name merely begins with "portal" or
// "realmlist" is left alone. A line indented with blanks does not match either.
constexpr std::string_view kPortalPrefix = "set portal ";
constexpr std::string_view kRealmlistPrefix = "set realmlist ";

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Five digits at most keeps the value far from overflow. The end check refuses "80a", where the
// parse stops early, and the range check refuses 0 and 65536; leading zeros are accepted.
bool is_valid_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535;
}

// The views point into `text`, which must outlive them. "a\n" gives "a" and an empty last line,
// and empty text gives one empty line. A carriage return before the line feed stays in its line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool starts_with_ignore_case(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() && ascii_iequals(line.substr(0, prefix.size()), prefix);
}

// A folder that cannot be listed reads as empty, which makes choose_locale fall back to the
// default locale.
std::vector<DataEntry> list_data_folder(const NoFollowDir& data) {
    std::vector<DataEntry> listing;
    const auto names = data.entry_names();
    if (!names) return listing;
    for (const auto& name : *names) listing.push_back({utf8_lossy(name), data.entry_type(name) == S_IFDIR});
    return listing;
}

// The game's own folder `name` (Data, WTF) found ignoring case; a link the user made there is
// resolved here, once.
Result<GuardedPath> guard_game_folder(const fs::path& game_folder, std::string_view name) {
    return guard_built_path(find_child_ignore_case(game_folder, name));
}

// The guarded folder held open from its guard's root, created when missing; a link swapped in
// since the check is refused.
Result<NoFollowDir> open_game_folder(const GuardedPath& guarded) {
    auto folder = open_guarded_folder(guarded, MissingFolder::Create);
    if (!folder) return fail(walk_error(folder.error(), guarded.path));
    return std::move(*folder);
}

// Replaces the whole of realmlist.wtf with one line, for example "set realmlist myhost:3724" and a
// line feed. The locale folder is created when it is missing.
Result<void> write_locale_realmlist(const GuardedPath& data_folder, std::string_view realmlist) {
    const auto data = KESTROVA_TRY(open_game_folder(data_folder));
    // choose_locale answers in the table's spelling, so the name is looked up again in the folder,
    // ignoring case, before it is opened.
    const auto locale = entry_name_ignore_case(data, choose_locale(list_data_folder(data)), S_IFDIR);
    const auto folder = data.open_child(locale, MissingFolder::Create);
    if (!folder) return fail(walk_error(folder.error(), data.path_of(locale)));
    return folder->write_regular_file("realmlist.wtf", std::string(kRealmlistPrefix) + std::string(realmlist) + "\n");
}

// Reads, rewrites and replaces Config.wtf. Text that is not UTF-8 ends in an error before the
// write, so the file stays as it was.
Result<void> write_portal_line(const GuardedPath& wtf_folder, std::string_view realmlist, PortalMode mode) {
    const auto wtf = KESTROVA_TRY(open_game_folder(wtf_folder));
    const auto name = entry_name_ignore_case(wtf, "Config.wtf", S_IFREG);
    const auto type = wtf.entry_type(name);
    // A link is refused by its own error before anything is read.
    if (type == S_IFLNK) return fail(write_through_link_error(wtf.path_of(name)));
    // Stays empty when there is no regular file to read; the result is then a new file holding
    // just the portal line.
    std::string text;
    if (type == S_IFREG) {
        const auto file = wtf.open_regular(name);
        if (!file) return fail(walk_error(file.error(), wtf.path_of(name)));
        auto bytes = read_open_file(file->get(), kUserFileReadLimit);
        if (!bytes) return fail(command_error_from_io(bytes.error()));
        text = KESTROVA_TRY(require_utf8_text(std::move(*bytes)));
    }
    return wtf.write_regular_file(name, rewrite_config_portal(text, realmlist, mode));
}

}  // namespace

// " myhost:3724 " passes: the outer blanks are cut, then the first colon parts host and port.
// "myhost:" fails on its empty port and "a:1:2" because "1:2" is no number; an IPv6 address fails
// too, since a host has no colons.
bool is_valid_realmlist(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const auto colon = text.find(':');
    const auto host = text.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) return false;
    return colon == std::string_view::npos || is_valid_port(text.substr(colon + 1));
}

std::string choose_locale(const std::vector<DataEntry>& listing) {
    for (const auto& entry : listing) {
        if (!entry.is_folder) continue;
        for (auto locale : kLocales) {
            if (ascii_iequals(entry.name, locale)) return std::string(locale);
        }
    }
    return std::string(kDefaultLocale);
}

// Old portal lines are removed wherever they stand, so exactly one is left, at the end. With "SET
// a", an old portal line and two empty lines, the result is "SET a" followed by the new portal
// line. PortalOnly leaves realm list lines in place.
std::string rewrite_config_portal(std::string_view config, std::string_view realmlist, PortalMode mode) {
    auto lines = split_lines(config);
    std::erase_if(lines, [mode](std::string_view line) {
        return starts_with_ignore_case(line, kPortalPrefix) ||
               (mode == PortalMode::PortalAndRealmlist && starts_with_ignore_case(line, kRealmlistPrefix));
    });
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (auto line : lines) {
        out += line;
        out += '\n';
    }
    out += "SET portal \"";
    out += realmlist;
    out += '"';
    return out;
}

// Changes Config.wtf alone, with the mode picked by the caller, in the same order as
// update_realmlist_files: guard, hook, write.
Result<void> write_config_portal(const fs::path& game_folder, std::string_view realmlist, PortalMode mode,
                                 const RealmlistSeams& seams) {
    const auto wtf = KESTROVA_TRY(guard_game_folder(game_folder, "WTF"));
    if (seams.after_check) seams.after_check();
    return write_portal_line(wtf, realmlist, mode);
}

// Legion clients get the portal line alone, mop clients both files, and other versions just
// realmlist.wtf.
Result<void> update_realmlist_files(const fs::path& game_folder, std::string_view version,
                                    std::string_view realmlist, const RealmlistSeams& seams) {
    // A blank address or a classic version is a success that touches nothing. Both are settled
    // before the address is validated, so a malformed address is no error for a classic client.
    if (trim_unicode_whitespace(realmlist).empty()) return {};
    const auto lowered = ascii_lowercase(version);
    if (lowered.find("-classic") != std::string::npos) return {};
    if (!is_valid_realmlist(realmlist)) {
        return fail("INVALID_REALMLIST", "Realm list must be a host name with an optional port.");
    }
    const bool legion = lowered.find("legion") != std::string::npos;
    // "legion" wins when the version text holds both words.
    const bool mop = !legion && lowered.find("mop") != std::string::npos;
    // Both guards come before the first write, so for mop a refused WTF folder leaves Data
    // unchanged.
    std::optional<GuardedPath> data;
    std::optional<GuardedPath> wtf;
    if (!legion) data = KESTROVA_TRY(guard_game_folder(game_folder, "Data"));
    if (legion || mop) wtf = KESTROVA_TRY(guard_game_folder(game_folder, "WTF"));
    if (seams.after_check) seams.after_check();
    // There is no rollback: if the portal line fails afterwards, realmlist.wtf keeps the new
    // address.
    if (data) KESTROVA_TRY_VOID(write_locale_realmlist(*data, realmlist));
    if (wtf) return write_portal_line(*wtf, realmlist, legion ? PortalMode::PortalOnly : PortalMode::PortalAndRealmlist);
    return {};
}

namespace {

// The WTF folder of the folder holding the executable, held open from its guard's root: the
// backup and the restore act below it by descriptor and never through a link.
std::optional<NoFollowDir> open_wtf(const fs::path& exe_folder) {
    const auto guarded = guard_built_path(find_child_ignore_case(exe_folder, "WTF"));
    if (!guarded) return std::nullopt;
    // Fail, not Create: a game that has no WTF folder yet must not gain one from a backup or a
    // restore.
    auto folder = open_guarded_folder(*guarded, MissingFolder::Fail);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

}  // namespace

void backup_config_wtf(const fs::path& exe_folder) {
    const auto wtf = open_wtf(exe_folder);
    if (!wtf) return;
    const auto config = wtf->open_regular(file_name_ignore_case(*wtf, "Config.wtf"));
    if (!config) return;
    (void)copy_file_to(config->get(), *wtf, "Config.wtf.backup");
}

// Without a backup the current Config.wtf is left untouched.
void restore_config_wtf(const fs::path& exe_folder) {
    const auto wtf = open_wtf(exe_folder);
    if (!wtf) return;
    // Kept in a variable because the unlink below must name the very entry that was opened, in its
    // spelling on disk.
    const auto backup_name = file_name_ignore_case(*wtf, "Config.wtf.backup");
    const auto backup = wtf->open_regular(backup_name);
    if (!backup) return;
    // The backup goes away only after a successful copy; a failed one leaves it for another try.
    if (copy_file_to(backup->get(), *wtf, file_name_ignore_case(*wtf, "Config.wtf"))) {
        ::unlinkat(wtf->fd(), backup_name.c_str(), 0);
    }
}

}  // namespace kestrova
