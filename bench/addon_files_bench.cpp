// Extraction of a realistic addon archive against unzip on the same archive, and the AddOns scan.
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/zip_archive.hpp"
#include "services/addons/addon_folder_scan.hpp"
#include "services/addons/zip_extract.hpp"
#include "support/temp_dir.hpp"

// Times extract_zip_archive against the unzip program on one generated archive, then times
// scan_addon_folder_metadata over 500 generated addon folders. Everything lives in a temporary
// directory, and a failed build, extraction or scan ends the process, so the printed figures come
// from successful runs. The medians go through median_ms, which keeps the preparation of each run
// out of its timing.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAddons = 20;
constexpr int kFilesPerAddon = 99;  // plus the folder entry: 2,000 entries
// 30u << 20 is 31,457,280 bytes, counted before packing.
constexpr std::size_t kTotalBytes = 30u << 20;

// Lua-like text: compresses about as well as real addon code.
std::string lua_text(std::mt19937& random, std::size_t size) {
    static const char* words[] = {"local",   "function", "end", "if",    "then",   "return",       "self",
                                  "nil",     "for",      "in",  "pairs", "ipairs", "frame",        "SetPoint",
                                  "GetText", "=",        "(",   ")",     "Addon",  "db",           "profile",
                                  "true",    "false",    "\n",  "\t",    "--",     "string.format"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<int> number(0, 99999);
    std::string out;
    // The loop can overshoot by at most 18 bytes: from size - 1 it may add a 13-letter word, a
    // space and five digits. The 32 spare bytes cover that, so the string does not reallocate.
    out.reserve(size + 32);
    while (out.size() < size) {
        out += words[pick(random)];
        out += ' ';
        // A second draw decides this, so about one word in 27 is followed by a number. No space
        // comes after the number, so it runs into the next word.
        if (pick(random) == 0) out += std::to_string(number(random));
    }
    // Cuts the overshoot, perhaps in the middle of a word, so that each file has exactly the
    // requested size.
    out.resize(size);
    return out;
}

void build_archive(const fs::path& archive) {
    // The fixed seed makes repeated runs of the same build pack the same text, so their figures
    // can be compared.
    std::mt19937 random(42);
    auto writer = kestrova::ZipWriter::create(archive).value();
    // Integer division: 31,457,280 / 1,980 gives 15,887 bytes per file, so the contents fall 1,020
    // bytes short of kTotalBytes.
    const std::size_t per_file = kTotalBytes / (kAddons * kFilesPerAddon);
    for (int a = 0; a < kAddons; ++a) {
        // The trailing slash is how a zip entry name marks a folder; the file names below are
        // appended straight to it.
        const auto folder = "Addon" + std::to_string(a) + "/";
        if (!writer.add_directory(folder)) std::abort();
        for (int f = 0; f < kFilesPerAddon; ++f) {
            if (!writer.add_bytes(folder + "File" + std::to_string(f) + ".lua", lua_text(random, per_file)))
                std::abort();
        }
    }
    if (!writer.finish()) std::abort();
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value. An odd count
// gives the true middle (index 3 of 7), an even count the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Calls prepare before each run with the clock stopped, so clearing a target folder does not
// count. runs must be at least 1, because median reads an element.
template <typename Prepare, typename Run>
double median_ms(int runs, Prepare&& prepare, Run&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

void run_unzip(const fs::path& archive, const fs::path& target) {
    // posix_spawnp wants mutable char pointers, so each argument is a named string that stays
    // alive until the call is done. Without -o, unzip would ask before replacing a file that
    // already exists.
    std::string program = "unzip", quiet = "-qq", overwrite = "-o", zip = archive.string(), to = "-d",
                folder = target.string();
    char* argv[] = {program.data(), quiet.data(),  overwrite.data(), zip.data(),
                    to.data(),      folder.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "unzip", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "unzip is not installed\n");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // unzip also exits with 1 for mere warnings, and that stops the benchmark too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void make_addons_tree(const fs::path& addons, int count) {
    for (int i = 0; i < count; ++i) {
        const auto name = "Addon" + std::to_string(i);
        const auto folder = addons / name;
        kestrova::testing::write_file(folder / (name + ".toc"),
                                      "## Interface: 30300\r\n## Title: " + name + "\r\n## Version: 1.2." +
                                          std::to_string(i) + "\r\n" + name + ".lua\r\n");
        kestrova::testing::write_file(folder / (name + ".lua"), "local x = 1\n");
        kestrova::testing::write_file(folder / "Locales.lua", "L = {}\n");
        // Even-numbered folders get a tracking file as well, so with 500 folders the scan meets
        // 250 with one and 250 without.
        if (i % 2 == 0)
            kestrova::testing::write_file(folder / (name + ".kestrova"),
                                          "ID: " + std::to_string(i) + "\nFolders: " + name);
    }
    // One more folder, empty and without a .toc, sits among the addon folders.
    fs::create_directories(addons / ".kestrova-undo");
}

}  // namespace

int main() {
    kestrova::testing::TempDir dir;
    kestrova::testing::ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    const auto archive = dir / "addons.zip";
    build_archive(archive);
    std::printf("archive: %d entries, %zu MB unpacked, %.1f MB packed\n", kAddons * (kFilesPerAddon + 1),
                kTotalBytes >> 20, static_cast<double>(fs::file_size(archive)) / (1 << 20));

    const auto ours_target = dir / "ours";
    const auto unzip_target = dir / "unzip";
    constexpr int kRuns = 7;
    // Returns a preparation step that holds its own copy of the path. remove_all accepts a missing
    // folder, so each timed extraction starts without a target.
    const auto clear = [](const fs::path& p) { return [p] { fs::remove_all(p); }; };
    // Alternate warm-up of both so neither profits from a page cache the other filled.
    run_unzip(archive, unzip_target);
    if (!kestrova::extract_zip_archive(archive, ours_target)) std::abort();
    const double unzip_ms = median_ms(kRuns, clear(unzip_target), [&] { run_unzip(archive, unzip_target); });
    const double ours_ms = median_ms(kRuns, clear(ours_target), [&] {
        if (!kestrova::extract_zip_archive(archive, ours_target)) std::abort();
    });
    std::printf("%-42s %10.1f ms (median of %d)\n", "extract_zip_archive", ours_ms, kRuns);
    std::printf("%-42s %10.1f ms (median of %d)\n", "unzip -qq -o", unzip_ms, kRuns);
    // Below 1.00x means faster than unzip: 90 ms against 100 ms prints 0.90x. The target is only
    // printed; missing it does not change the exit code.
    std::printf("%-42s %10.2fx unzip (target: at most 1.20x)\n", "ratio", ours_ms / unzip_ms);

    const auto addons = dir / "wow/Interface/AddOns";
    fs::create_directories(dir / "wow/Data");
    make_addons_tree(addons, 500);
    const auto text = addons.string();
    // An untimed first scan checks that the call works and warms the file system caches, so the 21
    // timed scans do not include a cold start.
    if (!kestrova::scan_addon_folder_metadata(text)) std::abort();
    const double scan_ms = median_ms(
        21, [] {},
        [&] {
            if (!kestrova::scan_addon_folder_metadata(text)) std::abort();
        });
    std::printf("%-42s %10.2f ms per scan (median of 21)\n", "scan_addon_folder_metadata (500 folders)",
                scan_ms);
    return 0;
}
