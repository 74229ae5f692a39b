/*
 * Replaces real zip files in tests of backup export and import. The opener gives export a writer
 * that appends pairs of name and bytes to the list kept under the output path, and the extractor
 * later writes that list out as files. Both callables capture the struct's address, so it must
 * outlive them and must not be moved.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/setup/setup_backup_export.hpp"
#include "services/setup/setup_backup_import.hpp"
#include "support/recording_desktop.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;

// Archives kept in memory by output path; entries hold the bytes as read when they were added.
struct MemoryArchives {
    std::map<std::filesystem::path, ArchiveEntries> archives;

    class Writer final : public BackupArchiveWriter {
      public:
        explicit Writer(ArchiveEntries& entries) : m_entries(entries) {}
        Result<void> add_file(std::string_view name, const std::filesystem::path& source) override {
            m_entries.emplace_back(std::string(name), read_file(source));
            return {};
        }
        Result<void> add_bytes(std::string_view name, std::string_view bytes) override {
            m_entries.emplace_back(std::string(name), std::string(bytes));
            return {};
        }
        Result<void> finish(const std::function<void(std::size_t)>& on_written) override {
            on_written(m_entries.size());
            return {};
        }

      private:
        ArchiveEntries& m_entries;
    };

    BackupArchiveOpener opener() {
        return [this](const std::filesystem::path& output) -> Result<std::unique_ptr<BackupArchiveWriter>> {
            // std::map keeps references to its values valid while other keys are added, so the
            // writer's reference holds. Clearing the list makes a second export to the same path
            // replace the first.
            auto& entries = archives[output];
            entries.clear();
            return std::make_unique<Writer>(entries);
        };
    }

    // Writes the kept entries of an archive below the target, as an extractor would.
    BackupExtractor extractor() {
        return [this](const std::filesystem::path& archive,
                      const std::filesystem::path& target) -> Result<void> {
            // For a path with no kept entries, at() throws std::out_of_range instead of returning
            // a failed Result.
            for (const auto& [name, bytes] : archives.at(archive)) write_file(target / name, bytes);
            return {};
        };
    }
};

}  // namespace kestrova::testing
