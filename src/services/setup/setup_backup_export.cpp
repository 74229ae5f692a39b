/*
 * Writes a ZIP backup of the game's settings to a place the user picks. setup_manager_export runs
 * run_export and turns its errors into an answer for the page. The run goes from finding the WTF
 * and Interface items, through the save dialog, to a flat list of files with their entry names,
 * which is handed to the archive writer along with a metadata entry. Adding files comes before
 * writing them, so the percents are worked out in advance and sent while finish writes. Links are
 * left out, apart from the few game folders that the linked-folder rule covers.
 */
#include "services/setup/setup_backup_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/app_configuration.hpp"
#include "core/paths.hpp"
#include "core/picked_paths.hpp"
#include "core/text.hpp"
#include "services/setup/setup_backup_format.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgressEvent = "setup-manager-export-progress";

// archive_name has the fixed spelling used in the ZIP, while on_disk may be spelt in another case
// or be the place a link leads to.
struct IncludedItem {
    std::string archive_name;
    fs::path on_disk;
};

// The size is taken when the file is listed and serves the progress figures; the writer reads the
// file itself later.
struct CollectedFile {
    fs::path source;
    std::string entry_name;
    std::uint64_t size = 0;
};

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second;
};

// Times before 1970 count as 0. For 90061 the whole days give 2 January 1970 and the remaining
// 3661 seconds give 01:01:01.
UtcParts utc_parts(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const sys_seconds time{seconds(unix_seconds < 0 ? 0 : unix_seconds)};
    const auto day_start = floor<days>(time);
    const year_month_day date{day_start};
    const hh_mm_ss clock{time - day_start};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<unsigned>(clock.hours().count()),
            static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count())};
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link and not at its target; if the lookup fails, the path counts
    // as no link.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// One of the game's own folders that the user may have made a link (WTF, Interface, and AddOns in
// Interface): a link is resolved once and counts only when the linked-folder rule allows where it leads.
std::optional<fs::path> own_game_folder(std::optional<fs::path> folder) {
    // No folder stays no folder, and the callers treat a link the rule refuses as missing.
    if (folder && is_link(*folder)) return honoured_link_target(*folder);
    return folder;
}

// Below the game's own folders nothing is read through a link.
std::optional<fs::path> not_a_link(std::optional<fs::path> path) {
    if (path && is_link(*path)) return std::nullopt;
    return path;
}

// Simple backups take Config.wtf and the Account folder inside WTF, full ones the whole WTF and
// Interface folders. What is missing is left out, and an empty list is for the caller to refuse.
std::vector<IncludedItem> find_included_items(const fs::path& root, bool simple) {
    std::vector<IncludedItem> items;
    const auto wtf = own_game_folder(find_child_dir_ignore_case(root, "WTF"));
    if (simple) {
        if (!wtf) return items;
        if (auto config = not_a_link(find_child_file_ignore_case(*wtf, "Config.wtf")))
            items.push_back({"WTF/Config.wtf", *config});
        if (auto account = not_a_link(find_child_dir_ignore_case(*wtf, "Account")))
            items.push_back({"WTF/Account", *account});
        return items;
    }
    if (wtf) items.push_back({"WTF", *wtf});
    if (auto interface = own_game_folder(find_child_dir_ignore_case(root, "Interface")))
        items.push_back({"Interface", *interface});
    return items;
}

bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory;
}

// A file gone since it was listed is left out.
Result<void> add_file(const fs::path& path, const std::string& entry_name, std::vector<CollectedFile>& out) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        if (is_not_found(ec)) return {};
        return fail(command_error_from_io(ec));
    }
    out.push_back({path, entry_name, size});
    return {};
}

// Follow is passed for Interface itself and not handed down, so an AddOns link deeper in the tree
// is skipped like other links.
enum class LinkedAddOns { Follow, Skip };

// Regular files below `folder`, depth first in listing order; links and special files are skipped,
// apart from an AddOns folder the user linked into Interface (`addons` Follow), read where it leads.
Result<void> collect_folder(const fs::path& folder, const std::string& entry_prefix,
                            std::vector<CollectedFile>& out, LinkedAddOns addons = LinkedAddOns::Skip) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // A folder gone since it was listed adds nothing, as with files.
        if (is_not_found(ec)) return {};
        return fail(command_error_from_io(ec));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(command_error_from_io(ec));
        const auto& path = it->path();
        // Does not follow links, so a linked folder is not taken for a directory below and the
        // recursion cannot circle through one.
        const auto status = fs::symlink_status(path, ec);
        if (ec) {
            if (is_not_found(ec)) continue;
            return fail(command_error_from_io(ec));
        }
        const auto entry_name = entry_prefix + "/" + path_to_string(path.filename());
        if (fs::is_directory(status)) {
            KESTROVA_TRY_VOID(collect_folder(path, entry_name, out));
        } else if (fs::is_symlink(status) && addons == LinkedAddOns::Follow &&
                   ascii_iequals(path_to_string(path.filename()), "AddOns")) {
            // Entries keep the link's own place, as in Interface/AddOns, and not the target's
            // path, so the archive has the same layout with or without a link.
            if (auto target = own_game_folder(path)) KESTROVA_TRY_VOID(collect_folder(*target, entry_name, out));
        } else if (fs::is_regular_file(status)) {
            KESTROVA_TRY_VOID(add_file(path, entry_name, out));
        }
    }
    // A failed increment makes the iterator equal to the end, which leaves the loop, so its error
    // is picked up here.
    if (ec) return fail(command_error_from_io(ec));
    return {};
}

Result<std::vector<CollectedFile>> collect_files(const std::vector<IncludedItem>& items) {
    std::vector<CollectedFile> files;
    for (const auto& item : items) {
        // The item is the game's own folder or file (a linked WTF is already resolved); below it
        // no link is followed but the user's linked AddOns in Interface.
        std::error_code ec;
        const auto status = fs::status(item.on_disk, ec);
        if (ec) {
            if (is_not_found(ec)) continue;
            return fail(command_error_from_io(ec));
        }
        if (fs::is_directory(status)) {
            // Compares the fixed archive name, so the spelling on disk does not matter.
            const auto addons = item.archive_name == "Interface" ? LinkedAddOns::Follow : LinkedAddOns::Skip;
            KESTROVA_TRY_VOID(collect_folder(item.on_disk, item.archive_name, files, addons));
        } else if (fs::is_regular_file(status)) {
            KESTROVA_TRY_VOID(add_file(item.on_disk, item.archive_name, files));
        }
    }
    return files;
}

// The text comparison also works while neither file exists. equivalent then catches one file
// reached by two paths, and an error there counts as different files.
bool is_same_file(const fs::path& a, const fs::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Keeps "a.ZIP", turns "a" into "a.zip" and replaces another extension, so "a.bak" becomes
// "a.zip".
fs::path with_zip_extension(fs::path chosen) {
    if (ascii_lowercase(path_to_string(chosen.extension())) != ".zip") chosen.replace_extension(".zip");
    return chosen;
}

json included_paths(const std::vector<IncludedItem>& items) {
    json names = json::array();
    for (const auto& item : items) names.push_back(item.archive_name);
    return names;
}

std::string metadata_text(std::string_view backup_type, const std::vector<IncludedItem>& items,
                          const fs::path& root, std::int64_t now) {
    json metadata = json::object();
    metadata["app"] = "Kestrova";
    metadata["appVersion"] = build_app_configuration().version;
    metadata["backupType"] = backup_type;
    metadata["createdAt"] = backup_created_at(now);
    metadata["includedPaths"] = included_paths(items);
    metadata["schema"] = kSetupBackupSchema;
    metadata["sourceWowDir"] = path_to_string(root);
    // dump throws when a string is not valid UTF-8; the backup is then made with an empty metadata
    // object and does not fail over it.
    try {
        return metadata.dump(2);
    } catch (const json::exception&) {
        return "{}";
    }
}

// Makes missing parent folders and an empty file before the writer starts, so a place that cannot
// be written to is answered with the OS error. An existing file there is emptied.
Result<void> create_output_file(const fs::path& output) {
    std::error_code ec;
    if (output.has_parent_path()) {
        fs::create_directories(output.parent_path(), ec);
        if (ec) return fail(command_error_from_io(ec));
    }
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(command_error_from_errno(errno));
    ::close(fd);
    return {};
}

// The writer reads the source itself; opening it first answers an unreadable file with its OS error.
Result<void> check_readable(const fs::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(command_error_from_errno(errno));
    ::close(fd);
    return {};
}

void emit_progress(EventSink& events, unsigned percent) {
    json payload = json::object();
    payload["percent"] = percent;
    events.emit(kProgressEvent, payload);
}

// Checks the source and looks for items before the dialog opens, so the user is not asked for a
// place when there is nothing to save. The chosen file stays untouched until create_output_file.
Result<json> run_export(const SetupExportRequest& request, const SetupExportPorts& ports) {
    // Types other than "simple" are handled as a full backup, and the answer names the type used.
    const bool simple = request.backup_type == "simple";
    const std::string backup_type = simple ? "simple" : "full";

    const fs::path source = KESTROVA_TRY(validate_user_path(request.source_wow_dir));
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return fail("ENOENT", "Selected source directory does not exist.");
    const fs::path root = KESTROVA_TRY(require_wow_root(source));

    const auto items = find_included_items(root, simple);
    if (items.empty()) {
        return fail("ENOENT",
                    simple
                        ? "No eligible settings were found. Expected at least \"WTF/Config.wtf\" or "
                          "\"WTF/Account\"."
                        : "No eligible settings were found. Expected \"WTF\" and/or \"Interface\" folders.");
    }

    if (ports.desktop == nullptr) return fail("IO_ERROR", "No save dialog is available.");
    const auto chosen = KESTROVA_TRY(ports.desktop->pick_save(
        SaveDialogRequest{"Save Kestrova Setup Backup",
                          root,
                          default_backup_file_name(backup_type, ports.now_unix_seconds()),
                          {{"ZIP Archive", {"zip"}}}}));
    // Closing the dialog is no error: the answer has canceled set, and nothing has been written.
    if (!chosen) {
        json answer = json::object();
        answer["success"] = false;
        answer["canceled"] = true;
        return answer;
    }
    // The extension is settled first, so the path that is validated is the one that gets written.
    const std::string output_text =
        KESTROVA_TRY(validate_user_path(path_to_string(with_zip_extension(*chosen))));
    const fs::path output(output_text);
    // The user chose this place for a backup; importing it later reads it from there.
    PickedPaths::global().remember(output);

    auto files = KESTROVA_TRY(collect_files(items));
    // An older backup inside the backed-up folders may be the very file chosen as output. It is
    // about to be emptied and rewritten, so it must not be a source too.
    std::erase_if(files, [&](const CollectedFile& file) { return is_same_file(file.source, output); });

    const std::string metadata = metadata_text(backup_type, items, root, ports.now_unix_seconds());
    // Starting from the metadata, which is at least "{}", keeps the total above zero for the
    // division below even when the files are empty.
    std::uint64_t total = metadata.size();
    for (const auto& file : files) total += file.size;

    KESTROVA_TRY_VOID(create_output_file(output));
    auto writer = KESTROVA_TRY(ports.open_archive(output));
    // The percent reached once each file is in the archive; reported when the writer has written it.
    std::vector<unsigned> percent_after_file;
    percent_after_file.reserve(files.size());
    std::uint64_t written = 0;
    for (const auto& file : files) {
        KESTROVA_TRY_VOID(check_readable(file.source));
        KESTROVA_TRY_VOID(writer->add_file(file.entry_name, file.source));
        written += file.size;
        // Stops at 99 because 100 is sent after finish. With 200 bytes of metadata and files of
        // 300 and 500 bytes the total is 1000, and the files give 29 and 79.
        percent_after_file.push_back(static_cast<unsigned>(std::min<std::uint64_t>(written * 99 / total, 99)));
    }
    // Added after the files, so the writer's entry count matches the positions in
    // percent_after_file; putting it first would shift the reports by one.
    KESTROVA_TRY_VOID(writer->add_bytes(kSetupMetadataEntry, metadata));
    std::size_t reported = 0;
    unsigned last_percent = 0;
    // Goes on from where the last call stopped and leaves out repeats: stored values 0, 0, 29, 29,
    // 79 give reports of 29 and 79. The count may include the metadata entry, so it is cut to the
    // number of files.
    auto report_up_to = [&](std::size_t entries_written) {
        for (; reported < std::min(entries_written, percent_after_file.size()); ++reported) {
            if (percent_after_file[reported] == last_percent) continue;
            last_percent = percent_after_file[reported];
            emit_progress(ports.events, last_percent);
        }
    };
    KESTROVA_TRY_VOID(writer->finish(report_up_to));
    // Sends what the writer's callbacks did not get to, so the file reports are complete before
    // 100.
    report_up_to(percent_after_file.size());
    emit_progress(ports.events, 100);

    json answer = json::object();
    answer["success"] = true;
    answer["outputPath"] = output_text;
    const auto bytes = fs::file_size(output, ec);
    // The backup is written by now, so a failed size lookup gives 0 and not an error.
    answer["bytes"] = ec ? 0 : bytes;
    answer["backupType"] = backup_type;
    answer["includedPaths"] = included_paths(items);
    return answer;
}

}  // namespace

// 90061 with type "full" gives "kestrova-setup-full-1970-01-02_01-01.zip". Seconds are left out,
// so two exports within the same minute are offered the same name.
std::string default_backup_file_name(std::string_view backup_type, std::int64_t unix_seconds) {
    const auto t = utc_parts(unix_seconds);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u_%02u-%02u", t.year, t.month, t.day, t.hour, t.minute);
    return "kestrova-setup-" + std::string(backup_type) + "-" + stamp + ".zip";
}

// 90061 gives "1970-01-02T01:01:01.000Z"; the input has whole seconds, so the milliseconds are
// fixed at zero.
std::string backup_created_at(std::int64_t unix_seconds) {
    const auto t = utc_parts(unix_seconds);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02u:%02u:%02u.000Z", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return stamp;
}

json setup_manager_export(const SetupExportRequest& request, const SetupExportPorts& ports) {
    auto answer = run_export(request, ports);
    // Errors become an answer here, while a cancelled dialog already comes back as a normal one.
    if (!answer) return setup_failure_answer(answer.error());
    return std::move(*answer);
}

}  // namespace kestrova
