/*
 * Puts ZIP archives into the data folder, either decoded from base64 contents or streamed from an
 * HTTPS URL. Both routes cut the supplied name to its last component; saving then refuses unusual
 * characters, while downloading replaces them. A download hands a DownloadSink to the HTTP client:
 * the response head opens a temporary file, each piece is appended and may report progress, and
 * finish() must follow a successful stream to move the file into place. Whatever was not moved is
 * removed when the sink goes out of scope.
 */
#include "services/addons/zip_download.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cmath>

#include "core/app_data.hpp"
#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/http_client.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "services/addons/user_files.hpp"
#include "services/network/http_proxy.hpp"

namespace kestrova {
namespace {

constexpr std::string_view kProgressEvent = "addon-download-progress";
// Least time between two events sent while data arrives; the closing event of a download does not
// wait for it.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

bool is_allowed_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Counts on valid UTF-8: a lead byte such as 0xc3 gives 2, and anything not matched by the first
// three tests counts as 4.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) return 2;
    if ((lead & 0xf0) == 0xe0) return 3;
    return 4;
}

// Ignores ASCII case, so "A.ZIP" passes and gets no second suffix.
bool ends_with_zip(std::string_view name) { return ascii_lowercase(name).ends_with(".zip"); }

// Looks for ".." only in the last component: "x/../a.zip" passes as "a.zip", while "a..b.zip" is
// refused.
Result<std::string> checked_base_name(std::string_view file_name) {
    std::string name = zip_base_name(file_name);
    if (name.empty() || name.find("..") != std::string::npos) return fail("INVALID_PATH", "Invalid ZIP file name.");
    return name;
}

Result<void> too_large() {
    return fail("IO_ERROR", "Download is larger than 2GB.");
}

// The body lands in a hidden sibling of the target and only a complete archive is renamed over it,
// so a failed download leaves nothing behind and never spoils an earlier file of the same name.
class DownloadSink final : public http::BodySink {
public:
    // Keeps args, events and now by reference, so they must outlive the sink. The last event is
    // set one second back, which lets the first piece report at once.
    DownloadSink(std::filesystem::path target, const ZipDownloadArgs& args, EventSink& events, const SteadyNow& now,
                 std::uint64_t body_cap)
        : m_target(std::move(target)), m_args(args), m_events(events), m_now(now), m_body_cap(body_cap),
          m_last_event(now() - std::chrono::seconds(1)) {}
    ~DownloadSink() { discard(); }

    Result<void> on_head(const http::ResponseHead& head) override {
        if (head.status < 200 || head.status > 299) {
            return fail("IO_ERROR", "Download failed: " + http::status_line(head.status));
        }
        // A declared length over the cap ends the download before a file is made; a length equal
        // to the cap is allowed.
        if (head.content_length && *head.content_length > m_body_cap) return too_large();
        KESTROVA_TRY_VOID(open_temporary());
        // Without a declared length the total stays 0, which download_percent answers with 10.
        m_total = head.content_length.value_or(0);
        return {};
    }

    Result<void> on_data(std::string_view piece) override {
        // Checked before writing, since the length may be undeclared and the real size is known
        // only as pieces arrive.
        if (m_loaded + piece.size() > m_body_cap) return too_large();
        if (!write_all(m_file.get(), piece)) return fail(command_error_from_errno(errno));
        // The first two bytes may come in separate pieces, so they are gathered across calls.
        for (std::size_t i = 0; i < piece.size() && m_magic.size() < 2; ++i) m_magic += piece[i];
        m_loaded += piece.size();
        if (m_args.progress_id) {
            auto now = m_now();
            if (now - m_last_event >= kProgressInterval) {
                emit(download_percent(m_loaded, m_total));
                m_last_event = now;
            }
        }
        return {};
    }

    // Closes the temporary file and, for an archive, moves it over the target. No fsync: the archive
    // lives only until its install unpacks it from the page cache, and a crash leaves at worst a
    // damaged archive that the next install downloads again.
    Result<void> finish() {
        if (m_file.get() < 0) return fail(command_error_io_text("the download produced no file"));
        // A delayed write error can surface at close, so it is checked before the rename can
        // replace an earlier archive.
        if (m_file.close() != 0) return fail(command_error_from_errno(errno));
        // Success here does not mean an archive arrived: the temporary file stays unmoved for
        // discard(), and the caller must ask looks_like_zip().
        if (!looks_like_zip()) return {};
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return fail(command_error_from_errno(errno));
        // An empty path tells discard() that nothing is left to remove.
        m_temp.clear();
        return {};
    }

    // Removes the temporary file unless it became the target.
    void discard() {
        m_file.close();
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
        m_temp.clear();
    }

    // Compares just the first two bytes; an empty or one-byte body fails.
    bool looks_like_zip() const { return m_magic == "PK"; }

    // Reads progress_id unchecked, so callers test that it is set first.
    void emit(unsigned percent) {
        json payload = json::object();
        payload["id"] = *m_args.progress_id;
        payload["loaded"] = m_loaded;
        payload["total"] = m_total;
        payload["percent"] = percent;
        // Progress is a courtesy: a failing listener never fails the download.
        try {
            m_events.emit(kProgressEvent, payload);
        } catch (...) {
        }
    }

private:
    // The temporary file shares the target's folder, which keeps the final rename within one
    // directory. After 100 taken names it gives up.
    Result<void> open_temporary() {
        const auto folder = m_target.parent_path();
        const auto stamp = now_unix_millis();
        for (int attempt = 0;; ++attempt) {
            // Two downloads of one name in the same millisecond get distinct temporary files.
            m_temp = folder / (temp_sibling_name(m_target, stamp) + (attempt > 0 ? "." + std::to_string(attempt) : ""));
            // O_EXCL makes an existing name fail with EEXIST, so another download's file is never
            // opened or truncated.
            int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                m_file.reset(fd);
                return {};
            }
            const int err = errno;
            // Cleared on failure so that discard() does not unlink a file this sink did not
            // create.
            m_temp.clear();
            if (err != EEXIST || attempt >= 99) return fail(command_error_from_errno(err));
        }
    }

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    const ZipDownloadArgs& m_args;
    EventSink& m_events;
    const SteadyNow& m_now;
    std::uint64_t m_body_cap;
    std::chrono::steady_clock::time_point m_last_event;
    UniqueFd m_file;
    std::string m_magic;
    std::uint64_t m_loaded = 0;
    std::uint64_t m_total = 0;
};

}  // namespace

// Trailing slashes and "." components are skipped: "a/b.zip/." gives "b.zip". A last component of
// ".." or invalid UTF-8 gives an empty string.
std::string zip_base_name(std::string_view file_name) {
    std::string_view rest = file_name;
    for (;;) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        auto slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == ".") {
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
            continue;
        }
        if (last.empty() || last == ".." || !is_valid_utf8(last)) return {};
        // Trimming comes last and can itself leave "" or "..", both of which checked_base_name
        // refuses.
        return std::string(trim_unicode_whitespace(last));
    }
}

// Replaces a whole multi-byte character with one "_": "é my addon.zip" becomes "__my_addon.zip",
// then "my_addon.zip".
std::string clean_zip_name(std::string_view name) {
    std::string cleaned;
    for (std::size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        // The minimum keeps a sequence cut off at the end from running past the name.
        std::size_t length = std::min(utf8_length(c), name.size() - i);
        cleaned += (length == 1 && is_allowed_name_char(c)) ? static_cast<char>(c) : '_';
        i += length;
    }
    auto first = cleaned.find_first_not_of('_');
    if (first == std::string::npos) return "addon.zip";
    cleaned = cleaned.substr(first, cleaned.find_last_not_of('_') - first + 1);
    if (!ends_with_zip(cleaned)) cleaned += ".zip";
    return cleaned;
}

Result<void> check_download_url(std::string_view url) {
    auto checked = check_proxy_url(url);
    if (!checked) return fail(checked.error());
    return {};
}

// 50 of 200 gives 22.5, rounded to 23. More bytes than declared stay at 90.
unsigned download_percent(std::uint64_t loaded, std::uint64_t total) {
    if (total == 0) return 10;
    double percent = std::round(static_cast<double>(loaded) / static_cast<double>(total) * 90.0);
    return percent >= 90.0 ? 90u : static_cast<unsigned>(percent);
}

Result<std::string> save_zip_file(std::string_view file_name, std::string_view contents) {
    auto name = KESTROVA_TRY(checked_base_name(file_name));
    if (!ends_with_zip(name)) return fail("INVALID_PATH", "Only .zip archives can be saved.");
    for (unsigned char c : name) {
        if (!is_allowed_name_char(c)) return fail("INVALID_PATH", "ZIP file name contains invalid characters.");
    }
    auto folder = KESTROVA_TRY(app_data_dir());
    auto bytes = KESTROVA_TRY(decode_contents(std::string_view("base64"), contents));
    // The guarded write needs the canonical folder as its root, while the answer below uses the
    // folder as app_data_dir gives it.
    const auto data = KESTROVA_TRY(canonical_app_data_dir());
    KESTROVA_TRY_VOID(write_guarded_file(data, data / name, bytes));
    return path_to_string(folder / name);
}

Result<std::string> download_zip_from_url(const ZipDownloadArgs& args, EventSink& events, const SteadyNow& now,
                                          const DownloadLimits& limits) {
    std::string url(trim_unicode_whitespace(args.url));
    // Plain HTTP is tested first only to give its own message; both prefixes are matched in lower
    // case.
    if (url.starts_with("http://")) return fail("INVALID_URL", "Download URL must be HTTPS.");
    if (!url.starts_with("https://")) return fail("INVALID_URL", "Download URL must be HTTP(S).");
    // The same hosts as the page's other requests, on the first hop and on every redirect.
    KESTROVA_TRY_VOID(check_download_url(url));
    auto folder = KESTROVA_TRY(app_data_dir());
    auto name = KESTROVA_TRY(checked_base_name(args.file_name));
    auto target = folder / clean_zip_name(name);

    auto* client = KESTROVA_TRY(http::build_http_client());
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "*/*"}};
    request.timeout = limits.timeout;
    request.timeout_mode = http::TimeoutMode::WholeExchange;
    request.redirect_check = [](std::string_view next_url, std::string_view) { return check_download_url(next_url); };

    DownloadSink sink(target, args, events, now, limits.body_cap);
    auto head = client->stream(request, sink);
    if (!head) return fail(head.error().error);
    // Must run before the archive test: it closes the file and leaves an earlier archive in place
    // when the body is something else.
    KESTROVA_TRY_VOID(sink.finish());
    if (!sink.looks_like_zip()) return fail("IO_ERROR", "Download URL did not return a ZIP archive");
    // Sent after the rename, so a listener that sees it finds the archive in place; with an
    // unknown total, progress goes from 10 straight to 90.
    if (args.progress_id) sink.emit(90);
    return path_to_string(target);
}

}  // namespace kestrova
