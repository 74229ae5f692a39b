#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop_port.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"

namespace kestrova {

// Where an export puts its entries, in the order they are added.
class BackupArchiveWriter {
  public:
    virtual ~BackupArchiveWriter() = default;
    virtual Result<void> add_file(std::string_view entry_name, const std::filesystem::path& source) = 0;
    virtual Result<void> add_bytes(std::string_view entry_name, std::string_view bytes) = 0;
    // Writes the archive out, telling how many entries (in the order added) are written so far.
    virtual Result<void> finish(const std::function<void(std::size_t entries_written)>& on_written) = 0;
};

// Starts a writer over an output file that already exists (created or truncated by the export).
using BackupArchiveOpener =
    std::function<Result<std::unique_ptr<BackupArchiveWriter>>(const std::filesystem::path& output)>;

struct SetupExportRequest {
    std::string source_wow_dir;
    std::optional<std::string> backup_type;  // "simple" exactly, else a full backup
};

struct SetupExportPorts {
    DesktopPort* desktop = nullptr;
    EventSink& events;
    std::function<std::int64_t()> now_unix_seconds;
    BackupArchiveOpener open_archive;
};

// Asks where to save, then writes the WTF settings (simple) or WTF and Interface (full) of the
// installation around the source folder into a ZIP archive with "setup.kestrova" metadata last,
// reporting "setup-manager-export-progress". Answers the written, cancelled or failed shape.
json setup_manager_export(const SetupExportRequest& request, const SetupExportPorts& ports);

// The libzip writer; every entry gets `entry_time` (at the earliest 1980-01-02) and mode 0644.
BackupArchiveOpener zip_backup_archive_opener(std::time_t entry_time);

// "kestrova-setup-<type>-YYYY-MM-DD_HH-MM.zip" in UTC.
std::string default_backup_file_name(std::string_view backup_type, std::int64_t unix_seconds);
// "YYYY-MM-DDTHH:MM:SS.000Z".
std::string backup_created_at(std::int64_t unix_seconds);

}  // namespace kestrova
