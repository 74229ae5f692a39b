#include "app/allow_navigation.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(AllowNavigation, BySchemeOnly) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"kestrova://app/index.html", true},
        {"https://other-site.example/page", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"about:blank", true},
        {"blob:kestrova://app/1234", true},
        {"data:text/html,hi", true},
        {"ipc://localhost/x", true},
        {"asset://localhost/x", true},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
        {"mailto:someone@example.org", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"no-scheme-here", false},
        {":nothing", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allow_navigation(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace kestrova
