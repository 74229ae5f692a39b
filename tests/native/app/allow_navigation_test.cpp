#include "app/allow_navigation.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// The window only ever shows the app's own pages; everything else, outside pages included, is refused.
TEST(AllowNavigation, OnlyTheAppsOwnOrigin) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"kestrova://app/index.html", true},
        {"kestrova://app", true},
        {"kestrova://app/#/setup", true},
        {"kestrova://app?x=1", true},
        {"kestrova://evil.example/index.html", false},  // "//evil.example/..." resolved against the page
        {"kestrova://app.evil.example/", false},
        {"kestrova://app@evil.example/", false},
        {"kestrova://app:8080/", false},
        {"https://other-site.example/page", false},
        {"http://example.org", false},
        {"HTTPS://EXAMPLE.ORG", false},
        {"about:blank", false},
        {"blob:kestrova://app/1234", false},
        {"data:text/html,hi", false},
        {"ipc://localhost/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"no-scheme-here", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allow_navigation(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace kestrova
