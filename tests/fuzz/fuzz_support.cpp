/*
 * Gives fuzz targets a scratch folder, file and folder helpers, and one way to report a broken
 * invariant. The folder is made on first use and then shared by the whole process. Setup and write
 * failures go through the same abort as a failed check, so a target never carries on with an input
 * file that was not written.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestrova::fuzz {
namespace {

namespace fs = std::filesystem;

// libFuzzer ends its processes with _Exit, past the exit handlers: run-fuzzers.sh hands them a parent
// folder (KESTROVA_FUZZ_SCRATCH) that it removes itself.
fs::path make_scratch_folder() {
    std::error_code ec;
    const char* given = std::getenv("KESTROVA_FUZZ_SCRATCH");
    // Never below /dev (say /dev/shm): the path guard refuses game folders under system folders.
    fs::path parent = given != nullptr && *given != '\0' ? fs::path(given) : fs::temp_directory_path(ec);
    // One fallback covers a failed lookup, a path that is no folder and a folder without write
    // permission.
    if (ec || !fs::is_directory(parent, ec) || ::access(parent.c_str(), W_OK) != 0) parent = "/tmp";
    std::string pattern = (parent / "kestrova-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
    // that ends with them.
    if (::mkdtemp(pattern.data()) == nullptr) invariant_broken("cannot make the scratch folder", pattern);
    return pattern;
}

void remove_scratch_folder() {
    std::error_code ec;
    fs::remove_all(scratch_folder(), ec);
}

}  // namespace

const fs::path& scratch_folder() {
    // A function-local static runs its initialiser once, even when several threads make the first
    // call.
    static const fs::path folder = [] {
        auto made = make_scratch_folder();
        std::atexit(remove_scratch_folder);
        return made;
    }();
    return folder;
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees errors that show up only then.
    out.close();
    if (!out) invariant_broken("cannot write the input file", file.native());
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().native());
    }
    // Directory order is unspecified; sorting lets callers compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> links_below(const fs::path& folder) {
    std::vector<fs::path> links;
    std::error_code ec;
    // The iterator does not follow folder links by default: such a link is listed, but what it
    // points to is not walked.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) links.push_back(it->path());
    }
    return links;
}

void invariant_broken(std::string_view what, std::string_view detail) {
    // A string_view need not end in a null byte, so the precision bounds the print.
    std::fprintf(stderr, "fuzz invariant broken: %.*s", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, " [%.*s]", static_cast<int>(detail.size()), detail.data());
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace kestrova::fuzz
