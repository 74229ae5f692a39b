#include "core/persistent_state.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(PersistentState, DefaultsFormatAsSevenLines) {
    EXPECT_EQ(format_persistent_state({}),
              "{\n  \"guestMode\": false,\n  \"authBackendUrl\": null,\n  \"devMode\": false,\n"
              "  \"language\": null,\n  \"setupCompleted\": false\n}");
}

TEST(PersistentState, RoundTrip) {
    PersistentState state{true, "https://example.org/", true, "zh-cn", true};
    auto parsed = parse_persistent_state(format_persistent_state(state));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, state);
}

TEST(PersistentState, ReaderAcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"{}", true},
        {"  {}  \n", true},
        {R"({"language": null, "authBackendUrl": null})", true},
        {R"({"unknown": [1, {"a": 1}], "devMode": true})", true},
        {R"({"devMode": true, "devMode": false})", false},
        {R"({"devMode": null})", false},
        {R"({"language": 5})", false},
        {R"({} {})", false},
        {R"({}x)", false},
        {"[]", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_persistent_state(c.text).has_value(), c.accepted) << c.text;
}

}  // namespace
}  // namespace kestrova
