#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Every target defines this; libFuzzer drives it in the fuzz build, replay_main.cpp in the normal one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kestrova::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A private folder of this process below $KESTROVA_FUZZ_SCRATCH, else in the temporary folder; removed
// at a normal exit.
const std::filesystem::path& scratch_folder();

void write_bytes(const std::filesystem::path& file, std::string_view bytes);

// The names directly inside a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Every path below a folder that is a symbolic link.
std::vector<std::filesystem::path> links_below(const std::filesystem::path& folder);

// A broken invariant: prints it and aborts, so the fuzzer keeps the input as a crash.
[[noreturn]] void invariant_broken(std::string_view what, std::string_view detail = {});

inline void expect(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) invariant_broken(what, detail);
}

}  // namespace kestrova::fuzz
