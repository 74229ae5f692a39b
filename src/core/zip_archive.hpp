#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct zip;
struct zip_file;
struct zip_source;

namespace kestrova {

// One entry of an archive's central directory.
struct ZipEntryInfo {
    std::uint64_t index = 0;
    std::string name;  // the stored bytes, not re-encoded
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::time_t mtime = 0;
    bool is_directory = false;  // the name ends with "/" or "\"
    bool is_encrypted = false;
    bool is_symlink = false;                 // from unix external attributes
    std::optional<std::uint32_t> unix_mode;  // only for entries made on unix
};

// Receives decompressed bytes; an error stops the read and is answered as is.
using ZipSink = std::function<Result<void>(std::string_view chunk)>;

// The decompressed data of one entry; the CRC-32 is checked when the end is reached.
class ZipEntryStream {
  public:
    // 0 at the end of the data.
    Result<std::size_t> read(std::span<char> buffer);

  private:
    friend class ZipReader;
    struct Closer {
        void operator()(zip_file* file) const;
    };
    explicit ZipEntryStream(zip_file* file) : m_file(file) {}
    std::unique_ptr<zip_file, Closer> m_file;
};

class ZipReader {
  public:
    // Open failures of the file itself map to the OS error, a bad central directory to "IO_ERROR".
    static Result<ZipReader> open(const std::filesystem::path& archive);
    // The archive read through `fd`, an open regular file the caller keeps (the reader reads a
    // duplicate of it from the start): a file checked once is the file read, whatever its path
    // names by then. Readers of one descriptor share its offset, so they take turns.
    static Result<ZipReader> open(int fd);

    std::uint64_t entry_count() const;
    Result<ZipEntryInfo> entry(std::uint64_t index) const;
    // Fails at once for encrypted entries and unsupported methods.
    Result<ZipEntryStream> open_entry(std::uint64_t index) const;
    Result<void> read_entry(std::uint64_t index, const ZipSink& sink) const;

  private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    explicit ZipReader(zip* archive) : m_archive(archive) {}
    std::unique_ptr<zip, Closer> m_archive;
};

enum class ZipCompression { Deflate, Store };

struct ZipAddOptions {
    std::time_t mtime = 0;  // 0 keeps the time libzip chooses
    ZipCompression compression = ZipCompression::Deflate;
    std::optional<std::uint32_t> unix_mode;  // full st_mode, file type bits included
};

// Builds a new archive at a path (an existing file is replaced when finish() succeeds).
class ZipWriter {
  public:
    static Result<ZipWriter> create(const std::filesystem::path& archive);

    Result<void> add_bytes(std::string_view name, std::string_view bytes, const ZipAddOptions& options = {});
    // The file is read when the archive is finished.
    Result<void> add_file(std::string_view name, const std::filesystem::path& file,
                          const ZipAddOptions& options = {});
    Result<void> add_directory(std::string_view name, const ZipAddOptions& options = {});
    // How far finish() has got, from 0 to 1; libzip reads and compresses the entries only then.
    using FinishProgress = std::function<void(double)>;
    // Writes everything out (an archive without entries too); after this the writer takes no more.
    Result<void> finish(const FinishProgress& on_progress = {});

  private:
    struct Discarder {
        void operator()(zip* archive) const;
    };
    ZipWriter(zip* archive, std::filesystem::path path) : m_archive(archive), m_path(std::move(path)) {}
    Result<void> apply_options(std::int64_t index, const ZipAddOptions& options);
    Result<void> add_source(std::string_view name, zip_source* source, const ZipAddOptions& options);
    std::unique_ptr<zip, Discarder> m_archive;
    std::filesystem::path m_path;
};

}  // namespace kestrova
