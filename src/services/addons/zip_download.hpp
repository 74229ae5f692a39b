#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/result.hpp"

namespace kestrova {

// The last component of a page's file name, as UTF-8, trimmed; empty when there is none.
std::string zip_base_name(std::string_view file_name);
// The download's stored name: characters outside [A-Za-z0-9._-] become "_", "_" trimmed from both
// ends, "addon.zip" for nothing left, ".zip" appended when missing.
std::string clean_zip_name(std::string_view name);

// Stores base64 contents under a checked name in the data folder; answers the path.
Result<std::string> save_zip_file(std::string_view file_name, std::string_view contents);

struct ZipDownloadArgs {
    std::string url;
    std::string file_name;
    std::optional<std::string> progress_id;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Larger bodies are refused while they stream in.
inline constexpr std::uint64_t kDownloadBodyCap = 2ull * 1024 * 1024 * 1024;

struct DownloadLimits {
    std::uint64_t body_cap = kDownloadBodyCap;
    std::chrono::milliseconds timeout{180000};  // the whole exchange
};

// Streams an HTTPS archive into the data folder with throttled "addon-download-progress" events.
// A download that fails leaves no file behind.
Result<std::string> download_zip_from_url(const ZipDownloadArgs& args, EventSink& events,
                                          const SteadyNow& now = std::chrono::steady_clock::now,
                                          const DownloadLimits& limits = {});

// HTTPS and a host of the request allow-list; applied to the first URL and every redirect.
Result<void> check_download_url(std::string_view url);

// 0 to 90: 10 while the total is unknown, else loaded / total of 90, rounded, at most 90.
unsigned download_percent(std::uint64_t loaded, std::uint64_t total);

}  // namespace kestrova
