#include <sys/stat.h>

#include <algorithm>

#include "core/zip_archive.hpp"
#include "services/setup/setup_backup_export.hpp"

namespace kestrova {
namespace {

// ZIP times start in 1980; an earlier clock would let libzip fall back to the source file's time.
constexpr std::time_t kEarliestEntryTime = 315619200;  // 1980-01-02

// Writer failures are reported as IO_ERROR with the writer's own text.
Result<void> as_io_error(Result<void> result) {
    if (!result) return fail("IO_ERROR", result.error().message);
    return {};
}

class ZipBackupWriter final : public BackupArchiveWriter {
  public:
    ZipBackupWriter(ZipWriter writer, std::time_t entry_time) : m_writer(std::move(writer)) {
        // Fixed time and mode, so nothing of the source files' own metadata lands in the archive.
        m_options.mtime = std::max(entry_time, kEarliestEntryTime);
        m_options.unix_mode = S_IFREG | 0644;
    }
    Result<void> add_file(std::string_view entry_name, const std::filesystem::path& source) override {
        ++m_entries;
        return as_io_error(m_writer.add_file(entry_name, source, m_options));
    }
    Result<void> add_bytes(std::string_view entry_name, std::string_view bytes) override {
        ++m_entries;
        return as_io_error(m_writer.add_bytes(entry_name, bytes, m_options));
    }
    Result<void> finish(const std::function<void(std::size_t)>& on_written) override {
        // libzip moves through the entries in order, an equal share each.
        const double entries = static_cast<double>(m_entries);
        return as_io_error(m_writer.finish(
            [&](double done) { on_written(static_cast<std::size_t>(done * entries + 1e-6)); }));
    }

  private:
    ZipWriter m_writer;
    ZipAddOptions m_options;
    std::size_t m_entries = 0;
};

}  // namespace

BackupArchiveOpener zip_backup_archive_opener(std::time_t entry_time) {
    return [entry_time](const std::filesystem::path& output) -> Result<std::unique_ptr<BackupArchiveWriter>> {
        auto writer = ZipWriter::create(output);
        if (!writer) return fail("IO_ERROR", writer.error().message);
        return std::make_unique<ZipBackupWriter>(std::move(*writer), entry_time);
    };
}

}  // namespace kestrova
