#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

// One entry of a test archive: the name is stored as given, raw.
struct FixtureEntry {
    std::string name;
    std::string data = {};
    std::optional<std::uint32_t> unix_mode = std::nullopt;
    ZipCompression compression = ZipCompression::Store;
};

// Writes an archive with the entries in the given order; false when the writer failed.
inline bool write_zip(const std::filesystem::path& archive, const std::vector<FixtureEntry>& entries) {
    auto writer = ZipWriter::create(archive);
    if (!writer) return false;
    for (const auto& entry : entries) {
        ZipAddOptions options;
        options.compression = entry.compression;
        options.unix_mode = entry.unix_mode;
        if (!writer->add_bytes(entry.name, entry.data, options)) return false;
    }
    return writer->finish().has_value();
}

// Replaces every occurrence of `from` in the file's bytes by `to` (same length): patches a name in
// both headers, or data of a stored entry.
inline void patch_bytes(const std::filesystem::path& file, std::string_view from, std::string_view to) {
    std::string bytes = read_file(file);
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
    }
    write_file(file, bytes);
}

// Sets the "encrypted" flag of every entry in the local and central headers.
inline void mark_encrypted(const std::filesystem::path& file) {
    std::string bytes = read_file(file);
    for (auto at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
        bytes[at + 6] = static_cast<char>(bytes[at + 6] | 1);
    }
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        bytes[at + 8] = static_cast<char>(bytes[at + 8] | 1);
    }
    write_file(file, bytes);
}

}  // namespace kestrova::testing
