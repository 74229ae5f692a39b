#include "services/game/realmlist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/addons/user_files.hpp"
#include "services/game/game_folder.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> kLocales = {"enUS", "enGB", "deDE", "frFR", "esES", "esMX",
                                                       "ruRU", "ptBR", "itIT", "zhCN", "zhTW", "koKR"};
constexpr std::string_view kPortalPrefix = "set portal ";
constexpr std::string_view kRealmlistPrefix = "set realmlist ";

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool is_valid_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535;
}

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

std::vector<DataEntry> list_data_folder(const fs::path& data) {
    std::vector<DataEntry> listing;
    std::error_code ec;
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const auto type = it->symlink_status(type_ec).type();
        listing.push_back(
            {path_to_string(it->path().filename()), !type_ec && type == fs::file_type::directory});
    }
    return listing;
}

Result<void> write_locale_realmlist(const fs::path& game_folder, std::string_view realmlist) {
    const auto data = find_child_ignore_case(game_folder, "Data");
    std::error_code ec;
    if (!fs::is_directory(data, ec)) {
        fs::create_directories(data / kDefaultLocale, ec);
        if (ec) return fail(command_error_from_io(ec));
    }
    const auto locale = choose_locale(list_data_folder(data));
    const auto locale_folder = find_child_ignore_case(data, locale);
    fs::create_directories(locale_folder, ec);
    if (ec) return fail(command_error_from_io(ec));
    return write_file_atomic(locale_folder / "realmlist.wtf",
                             std::string(kRealmlistPrefix) + std::string(realmlist) + "\n");
}

}  // namespace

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

Result<void> write_config_portal(const fs::path& game_folder, std::string_view realmlist, PortalMode mode) {
    std::error_code ec;
    fs::create_directories(find_child_ignore_case(game_folder, "WTF"), ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto config = config_wtf_path(game_folder);
    std::string text;
    if (fs::is_regular_file(config, ec)) {
        text = KESTROVA_TRY(read_regular_text_file(config, kUserFileReadLimit));
    }
    return write_file_atomic(config, rewrite_config_portal(text, realmlist, mode));
}

Result<void> update_realmlist_files(const fs::path& game_folder, std::string_view version,
                                    std::string_view realmlist) {
    if (trim_unicode_whitespace(realmlist).empty()) return {};
    const auto lowered = ascii_lowercase(version);
    if (lowered.find("-classic") != std::string::npos) return {};
    if (!is_valid_realmlist(realmlist)) {
        return fail("INVALID_REALMLIST", "Realm list must be a host name with an optional port.");
    }
    if (lowered.find("legion") != std::string::npos) {
        return write_config_portal(game_folder, realmlist, PortalMode::PortalOnly);
    }
    KESTROVA_TRY_VOID(write_locale_realmlist(game_folder, realmlist));
    if (lowered.find("mop") != std::string::npos) {
        return write_config_portal(game_folder, realmlist, PortalMode::PortalAndRealmlist);
    }
    return {};
}

fs::path config_wtf_path(const fs::path& exe_folder) {
    const auto wtf = find_child_ignore_case(exe_folder, "WTF");
    return find_child_file_ignore_case(wtf, "Config.wtf").value_or(wtf / "Config.wtf");
}

namespace {

// The WTF folder of the folder holding the executable, held open from its guard's root: the
// backup and the restore act below it by descriptor and never through a link.
std::optional<NoFollowDir> open_wtf(const fs::path& exe_folder) {
    const auto guarded = guard_built_path(find_child_ignore_case(exe_folder, "WTF"));
    if (!guarded) return std::nullopt;
    auto folder = open_guarded_folder(*guarded, MissingFolder::Fail);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

// The regular file of the folder named `name` ignoring ASCII case (its own type: a link is none),
// else `name` as given.
std::string file_name_ignore_case(const NoFollowDir& folder, std::string_view name) {
    if (const auto names = folder.entry_names()) {
        for (const auto& entry : *names) {
            if (entry.size() == name.size() && ascii_iequals(entry, name) && folder.entry_type(entry) == S_IFREG) {
                return entry;
            }
        }
    }
    return std::string(name);
}

}  // namespace

void backup_config_wtf(const fs::path& exe_folder) {
    const auto wtf = open_wtf(exe_folder);
    if (!wtf) return;
    const auto config = wtf->open_regular(file_name_ignore_case(*wtf, "Config.wtf"));
    if (!config) return;
    (void)copy_file_to(config->get(), *wtf, "Config.wtf.backup");
}

void restore_config_wtf(const fs::path& exe_folder) {
    const auto wtf = open_wtf(exe_folder);
    if (!wtf) return;
    const auto backup_name = file_name_ignore_case(*wtf, "Config.wtf.backup");
    const auto backup = wtf->open_regular(backup_name);
    if (!backup) return;
    if (copy_file_to(backup->get(), *wtf, file_name_ignore_case(*wtf, "Config.wtf"))) {
        ::unlinkat(wtf->fd(), backup_name.c_str(), 0);
    }
}

}  // namespace kestrova
