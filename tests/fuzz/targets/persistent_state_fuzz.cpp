// state.json: whatever the reader accepts is written back in a form it reads to the same record.
#include "core/persistent_state.hpp"
#include "fuzz_support.hpp"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto state = parse_persistent_state(fuzz::as_text(data, size));
    if (!state) {
        fuzz::expect(!state.error().empty(), "a refusal without a reason");
        return 0;
    }
    if (state->language) (void)is_supported_language(*state->language);
    const auto written = format_persistent_state(*state);
    const auto again = parse_persistent_state(written);
    fuzz::expect(again.has_value(), "the written state does not read back", written);
    fuzz::expect(*again == *state, "the written state reads back differently", written);
    fuzz::expect(format_persistent_state(*again) == written, "writing is not stable", written);
    return 0;
}
