// Time per call of the folder listing and the executable version reader on realistic inputs.
#include <chrono>
#include <cstdio>
#include <string>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrova::json;

// Puts a zero byte after each character, which is little-endian UTF-16 for ASCII input only: "3,"
// becomes 33 00 2C 00.
std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// Prints the mean over the timed calls; the warming call is left out. calls must be above 0, since
// the total is divided by it.
template <typename F>
void time_calls(const char* label, int calls, F&& call) {
    call();  // warm the page cache once
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("%-40s %10.3f ms per call (%d calls)\n", label, elapsed.count() / calls, calls);
}

}  // namespace

int main() {
    kestrova::testing::TempDir dir;
    // Set before the channel exists, so that data kept under XDG_DATA_HOME lands in the temporary
    // folder.
    kestrova::testing::ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    const auto addons = dir / "wow/Interface/AddOns";
    // Each .kestrova file lies beside its folder, not in it, so one listing meets 800 entries.
    for (int i = 0; i < 400; ++i) {
        const auto name = "Addon" + std::to_string(i);
        fs::create_directories(addons / name);
        kestrova::testing::write_file(addons / (name + ".kestrova"), "ID: 1\n");
    }
    fs::create_directories(addons / ".__kestrova_trash__Old-1");

    // A 60 MB executable whose version strings sit at the very end: the worst case of the scan.
    std::string exe = "MZ" + std::string(60u << 20, '\x90');
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"ProductName", "World of Warcraft"},
                                     {"FileDescription", "World of Warcraft"},
                                     {"ProductVersion", "3, 3, 5, 12340"},
                                     {"FileVersion", "3, 3, 5, 12340"}}) {
        // Key, four zero bytes, value, two zero bytes. For FileVersion that is 22 + 4 + 28 + 2 =
        // 56 bytes.
        exe += utf16(key) + std::string(4, '\0') + utf16(value) + std::string(2, '\0');
    }
    kestrova::testing::write_file(dir / "wow/Wow.exe", exe);
    fs::create_directories(dir / "wow/Data");

    kestrova::testing::CommandChannel channel;
    const json listing{{"directoryPath", addons.string()}};
    time_calls("fs_read_dir_and_files (400 + 400 entries)", 200, [&] {
        // A failed call stops the benchmark, so the time of an error is not taken for that of a
        // listing.
        if (!channel.call("fs_read_dir_and_files", listing).ok) std::abort();
    });
    const json version{{"filePath", (dir / "wow/Wow.exe").string()}};
    time_calls("check_wow_version (60 MB executable)", 10, [&] {
        auto reply = channel.call("check_wow_version", version);
        // The expected answer has the commas of the stored version turned into dots and its spaces
        // kept.
        if (reply.payload != json("3. 3. 5. 12340")) std::abort();
    });
    return 0;
}
