/*
 * Wraps libzip handles in owning types and turns its failures into the program's errors. A reader
 * opens an archive from a path or a descriptor, describes entries by index and streams their data
 * in chunks. A writer only queues entries and their options; finish() does the compressing and
 * writing and then gives up the handle, and a null handle is how later calls are refused.
 * Ownership of each libzip source passes to the archive only when the call taking it succeeds, so
 * the failure paths free it themselves.
 */
#include "core/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova {
namespace {

// The one place libzip's codes become ours: OS failures keep their errno, the rest is "IO_ERROR"
// with libzip's own text.
CommandError zip_failure(zip_error_t* error) {
    // Tested first, so a missing archive is answered as ENOENT whatever system error is stored
    // beside it.
    if (zip_error_code_zip(error) == ZIP_ER_NOENT) return command_error_from_errno(ENOENT);
    // Only ZIP_ET_SYS errors carry an errno. Other types can hold a zlib code, which would be
    // misread as one.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        return command_error_from_errno(zip_error_code_system(error));
    }
    return command_error_io_text(zip_error_strerror(error));
}

CommandError zip_failure_of(zip_t* archive) {
    return zip_failure(zip_get_error(archive));
}

CommandError zip_failure_of(zip_file_t* file) {
    return zip_failure(zip_file_get_error(file));
}

// A zip_error_t that is released whatever happens.
struct ScopedZipError {
    ScopedZipError() { zip_error_init(&error); }
    ~ScopedZipError() { zip_error_fini(&error); }
    ScopedZipError(const ScopedZipError&) = delete;
    ScopedZipError& operator=(const ScopedZipError&) = delete;
    zip_error_t error;
};

bool ends_with_separator(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

Result<void> write_empty_archive(const std::filesystem::path& path) {
    // The bytes not listed are zero, so the record declares no entries, an empty directory and no
    // comment.
    static constexpr char kEndOfDirectory[22] = {'P', 'K', 5, 6};
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) return fail(command_error_from_errno(errno));
    const bool written =
        std::fwrite(kEndOfDirectory, 1, sizeof kEndOfDirectory, file) == sizeof kEndOfDirectory;
    // Saved because fclose may overwrite errno. The close runs on both paths, and its own result
    // matters since buffered bytes may reach the file only then.
    const int write_errno = errno;
    if (std::fclose(file) != 0 || !written)
        return fail(command_error_from_errno(written ? errno : write_errno));
    return {};
}

}  // namespace

void ZipEntryStream::Closer::operator()(zip_file* file) const {
    zip_fclose(file);
}

// A negative count is a failure, and a checksum mismatch arrives that way too. The stream reads
// through its reader's archive, so the ZipReader must outlive it.
Result<std::size_t> ZipEntryStream::read(std::span<char> buffer) {
    const zip_int64_t got = zip_fread(m_file.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(zip_failure_of(m_file.get()));
    return static_cast<std::size_t>(got);
}

void ZipReader::Closer::operator()(zip* archive) const {
    zip_discard(archive);
}

Result<ZipReader> ZipReader::open(const std::filesystem::path& archive) {
    ScopedZipError error;
    zip_source_t* source = zip_source_file_create(archive.c_str(), 0, -1, &error.error);
    if (source == nullptr) return fail(zip_failure(&error.error));
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error.error);
    if (opened == nullptr) {
        // libzip takes the source over only when opening succeeds, so it is still ours here.
        zip_source_free(source);
        return fail(zip_failure(&error.error));
    }
    return ZipReader(opened);
}

Result<ZipReader> ZipReader::open(int fd) {
    // Closing the reader closes this duplicate and leaves the caller's descriptor open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return fail(command_error_from_errno(errno));
    FILE* file = ::fdopen(own, "rb");
    if (file == nullptr) {
        // Kept before close, which may change errno.
        const int err = errno;
        ::close(own);
        return fail(command_error_from_errno(err));
    }
    ScopedZipError error;
    // The source owns the stream from here on and closes it when freed.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error.error);
    if (source == nullptr) {
        // No source took the stream, so it is closed here, and the duplicate descriptor with it.
        std::fclose(file);
        return fail(zip_failure(&error.error));
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error.error);
    if (opened == nullptr) {
        zip_source_free(source);
        return fail(zip_failure(&error.error));
    }
    return ZipReader(opened);
}

std::uint64_t ZipReader::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    // A negative count cast to unsigned would become a huge number and send loops over the entries
    // far out of range.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntryInfo> ZipReader::entry(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The raw flag returns the name without converting its encoding.
    if (zip_stat_index(m_archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0) {
        return fail(zip_failure_of(m_archive.get()));
    }
    ZipEntryInfo info;
    info.index = index;
    // libzip marks which fields it filled in; a field without its bit keeps the default from
    // ZipEntryInfo.
    if (stat.valid & ZIP_STAT_NAME) info.name = stat.name;
    if (stat.valid & ZIP_STAT_SIZE) info.size = stat.size;
    if (stat.valid & ZIP_STAT_COMP_SIZE) info.compressed_size = stat.comp_size;
    if (stat.valid & ZIP_STAT_CRC) info.crc = stat.crc;
    if (stat.valid & ZIP_STAT_MTIME) info.mtime = stat.mtime;
    info.is_encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    info.is_directory = ends_with_separator(info.name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive.get(), index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        // Unix hosts store st_mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal 120777, a
        // symlink.
        info.unix_mode = attributes >> 16;
        info.is_symlink = S_ISLNK(*info.unix_mode);
    }
    return info;
}

Result<ZipEntryStream> ZipReader::open_entry(std::uint64_t index) const {
    zip_file_t* file = zip_fopen_index(m_archive.get(), index, 0);
    if (file == nullptr) return fail(zip_failure_of(m_archive.get()));
    return ZipEntryStream(file);
}

// Any error from opening, reading or the sink ends the loop. The sink may already have received
// chunks of an entry whose checksum then fails, so its output counts only once this succeeds. Each
// chunk points into the local buffer and is valid only during the call.
Result<void> ZipReader::read_entry(std::uint64_t index, const ZipSink& sink) const {
    auto stream = KESTROVA_TRY(open_entry(index));
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = KESTROVA_TRY(stream.read(buffer));
        if (got == 0) return {};
        KESTROVA_TRY_VOID(sink(std::string_view(buffer, got)));
    }
}

void ZipWriter::Discarder::operator()(zip* archive) const {
    // Dropping a writer without finish() throws the queued entries away and leaves the file at the
    // path as it was.
    zip_discard(archive);
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& archive) {
    int code = 0;
    // Existing content is ignored, not merged, and the disk is not written until zip_close.
    zip_t* opened = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (opened == nullptr) {
        ScopedZipError error;
        // zip_open reports only a number, so an error object is built from it for zip_failure to
        // read.
        zip_error_init_with_code(&error.error, code);
        return fail(zip_failure(&error.error));
    }
    return ZipWriter(opened, archive);
}

Result<void> ZipWriter::apply_options(std::int64_t index, const ZipAddOptions& options) {
    zip_t* archive = m_archive.get();
    const auto entry = static_cast<zip_uint64_t>(index);
    const zip_int32_t method = options.compression == ZipCompression::Deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression(archive, entry, method, 0) != 0) return fail(zip_failure_of(archive));
    if (options.mtime != 0 && zip_file_set_mtime(archive, entry, options.mtime, 0) != 0) {
        return fail(zip_failure_of(archive));
    }
    // The mode goes into the upper 16 bits, the place ZipReader::entry reads it from: octal 100644
    // is 0x81A4 and is stored as 0x81A40000.
    if (options.unix_mode &&
        zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, *options.unix_mode << 16) != 0) {
        return fail(zip_failure_of(archive));
    }
    return {};
}

// Takes the source over: libzip frees it with the archive, or here when it refuses the entry.
Result<void> ZipWriter::add_source(std::string_view name, zip_source_t* source, const ZipAddOptions& options) {
    // libzip needs a terminated string, which a string_view does not promise.
    const std::string owned_name(name);
    // Without the overwrite flag, a name already in the archive is refused.
    const zip_int64_t index = zip_file_add(m_archive.get(), owned_name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return fail(zip_failure_of(m_archive.get()));
    }
    return apply_options(index, options);
}

Result<void> ZipWriter::add_bytes(std::string_view name, std::string_view bytes,
                                  const ZipAddOptions& options) {
    if (!m_archive) return fail("IO_ERROR", "ZIP archive already finished");
    // libzip reads the data when the archive is closed, so it gets its own copy to free. An empty
    // buffer is never freed by libzip, so none is made.
    void* copy = nullptr;
    if (!bytes.empty()) {
        copy = std::malloc(bytes.size());
        if (copy == nullptr) return fail(command_error_from_errno(ENOMEM));
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    ScopedZipError error;
    // The third argument hands the copy to libzip to free. If creation fails, the copy is still
    // ours.
    zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), copy != nullptr ? 1 : 0, &error.error);
    if (source == nullptr) {
        std::free(copy);
        return fail(zip_failure(&error.error));
    }
    return add_source(name, source, options);
}

Result<void> ZipWriter::add_file(std::string_view name, const std::filesystem::path& file,
                                 const ZipAddOptions& options) {
    if (!m_archive) return fail("IO_ERROR", "ZIP archive already finished");
    ScopedZipError error;
    zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, &error.error);
    if (source == nullptr) return fail(zip_failure(&error.error));
    return add_source(name, source, options);
}

Result<void> ZipWriter::add_directory(std::string_view name, const ZipAddOptions& options) {
    if (!m_archive) return fail("IO_ERROR", "ZIP archive already finished");
    const std::string owned_name(name);
    // libzip appends the trailing "/" when the name lacks one.
    const zip_int64_t index = zip_dir_add(m_archive.get(), owned_name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return fail(zip_failure_of(m_archive.get()));
    if (options.mtime != 0 &&
        zip_file_set_mtime(m_archive.get(), static_cast<zip_uint64_t>(index), options.mtime, 0) != 0) {
        return fail(zip_failure_of(m_archive.get()));
    }
    return {};
}

// The callback is registered by address, which works because `on_progress` outlives the zip_close
// below. Whichever way the work ends, m_archive is null afterwards, so a failed finish() cannot be
// retried on the same writer.
Result<void> ZipWriter::finish(const FinishProgress& on_progress) {
    if (!m_archive) return fail("IO_ERROR", "ZIP archive already finished");
    if (on_progress) {
        zip_register_progress_callback_with_state(
            m_archive.get(), 0.0,
            [](zip_t*, double done, void* state) { (*static_cast<const FinishProgress*>(state))(done); }, nullptr,
            const_cast<FinishProgress*>(&on_progress));
    }
    if (zip_get_num_entries(m_archive.get(), 0) == 0) {
        // libzip writes no file for an empty archive; an end-of-directory record alone is one.
        m_archive.reset();
        return write_empty_archive(m_path);
    }
    if (zip_close(m_archive.get()) != 0) {
        // A failed zip_close leaves the archive allocated. Its error must be copied out before
        // reset() discards it.
        CommandError error = zip_failure_of(m_archive.get());
        m_archive.reset();
        return fail(std::move(error));
    }
    (void)m_archive.release();  // zip_close freed it
    return {};
}

}  // namespace kestrova
