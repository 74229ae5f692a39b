/*
 * Turns one console message into a timestamped line and appends it to a log file of bounded size.
 * The entry point checks developer mode, formats, resolves the path and then appends, and a step
 * that yields nothing ends the call silently. Formatting depends on its arguments alone and
 * touches no file, so a filtered message never opens the log.
 */
#include "services/app_data/dev_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <ctime>
#include <span>

#include "core/app_data.hpp"
#include "core/persistent_state.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

// The log is meant to be shared: lines that may carry credentials never reach it.
constexpr auto kSensitiveWords = std::to_array<std::string_view>({
    "password",
    "token",
    "secret",
    "apikey",
    "api_key",
    "credential",
    "bearer",
    "api-key",
    "authorization",
    "cookie",
    "verifier",
});

// Compared with lowercased text, so entries must be in lower case. One hit drops the whole
// message.
constexpr auto kNoisePatterns = std::to_array<std::string_view>({
    "webpack-dev-server",
    "[hmr]",
    "react devtools",
    "cross-origin-opener-policy",
    "blocked script execution in 'about:blank'",
    "allow-scripts",
    // Console output of third-party scripts that embedded pages load.
    "googletagmanager",
    "google-analytics",
    "gtag/js",
    "doubleclick.net",
    "googlesyndication",
    "adsbygoogle",
    "connect.facebook.net",
    "static.hotjar.com",
    "clarity.ms",
    "cloudflareinsights",
    "recaptcha",
    "youtube.com/iframe_api",
    "platform.twitter.com",
    "disqus.com",
});

// Matches substrings, not words: "token" also hits "tokenizer". Case matters here, so callers fold
// the text first.
bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
    for (auto needle : needles) {
        if (text.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string utc_stamp(std::int64_t unix_seconds) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds < 0 ? 0 : unix_seconds);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    std::array<char, 32> buffer{};
    // The stamp takes 19 characters for a four-digit year, well within the buffer; strftime
    // returns 0 when the text does not fit, which would give an empty stamp.
    const auto length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer.data(), length);
}

// Changes a to z only, so the bytes of multi-byte UTF-8 characters pass through intact whatever
// the locale.
std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}


}  // namespace

std::optional<std::string> format_dev_log_line(std::string_view level, std::string_view message,
                                               std::int64_t unix_seconds) {
    const auto text = trim_unicode_whitespace(message);
    if (text.empty()) return std::nullopt;
    auto level_text = trim_unicode_whitespace(level);
    // A blank level is printed as LOG.
    if (level_text.empty()) level_text = "log";
    if (ascii_lowercase(level_text).find("warn") != std::string::npos) return std::nullopt;

    // The folded copy serves matching only; the line keeps the message's own case.
    const auto folded = ascii_lowercase(text);
    if (contains_any(folded, kSensitiveWords) || contains_any(folded, kNoisePatterns)) return std::nullopt;

    return "[" + utc_stamp(unix_seconds) + "] [" + ascii_uppercase(level_text) + "] - " +
           replace_all(text, "webpack://", "[source]") + "\n";
}

void append_dev_log_line(const std::filesystem::path& path, std::string_view line, std::uint64_t limit) {
    // O_NOFOLLOW: a link planted in place of the log is never written through. O_NONBLOCK: nor
    // does a FIFO there hold the main thread; only a regular file is written.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0666));
    if (!fd) return;
    struct stat info {};
    // Asks the open descriptor, not the path, so the kind and size belong to the very file that is
    // written even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const auto current = static_cast<std::uint64_t>(info.st_size);
    // The first test keeps the subtraction from wrapping once the file is over the limit. With
    // limit 100 and 90 bytes present, a line of 10 is appended and one of 11 restarts the file.
    const bool fits = current <= limit && line.size() <= limit - current;
    // Past the limit the file restarts with this line.
    if (!fits && ::ftruncate(fd.get(), 0) != 0) return;
    (void)write_all(fd.get(), line);
}

void write_dev_log(std::string_view level, std::string_view message, std::int64_t unix_seconds) {
    // Consulted on each call, before any formatting work is done.
    const auto state = load_persistent_state();
    if (!state || !state->dev_mode) return;
    const auto line = format_dev_log_line(level, message, unix_seconds);
    if (!line) return;
    const auto path = dev_log_path();
    if (!path) return;
    append_dev_log_line(*path, *line);
}

}  // namespace kestrova
