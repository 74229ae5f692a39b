// Whole archives unpacked to tmpfs: whatever the bytes, nothing appears beside the target, no link
// is made inside it, and the written bytes stay within the limit.
#include <filesystem>
#include <system_error>

#include "fuzz_support.hpp"
#include "services/addons/zip_extract.hpp"

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

constexpr std::uint64_t kMaxEntries = 64;
constexpr std::uint64_t kMaxBytes = 256 * 1024;

std::uint64_t bytes_below(const fs::path& folder, std::uint64_t& files) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            total += it->file_size(ec);
            ++files;
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& scratch = fuzz::scratch_folder();
    const fs::path archive = scratch / "in.zip";
    const fs::path target = scratch / "out";
    fuzz::write_bytes(archive, fuzz::as_text(data, size));

    ZipExtractSeams seams;
    seams.sleep = [](std::chrono::milliseconds) {};
    seams.limits = {kMaxEntries, kMaxBytes};
    const auto outcome = extract_zip_archive(archive, target, seams);

    // A failed extraction removes the target it created, so "out" may be gone; nothing else may appear.
    for (const auto& name : fuzz::names_in(scratch)) {
        fuzz::expect(name == "in.zip" || name == "out", "extraction wrote beside the target");
    }
    fuzz::expect(fuzz::links_below(target).empty(), "extraction made a symbolic link");
    std::uint64_t files = 0;
    const auto written = bytes_below(target, files);
    fuzz::expect(written <= kMaxBytes, "more bytes written than the limit allows");
    fuzz::expect(files <= kMaxEntries, "more files written than the archive may hold");
    if (!outcome) fuzz::expect(!outcome.error().code.empty(), "a failure without a code");

    std::error_code ec;
    fs::remove_all(target, ec);
    return 0;
}
