/*
 * Checks that startup puts "1" into the disable-compositing variable only when the user has not
 * set it, and how the resulting value is read.
 */
#include "core/compositing_mode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

TEST(CompositingMode, OffByDefaultAndTheUsersSettingWins) {
    struct Case {
        const char* users_value;  // nullptr: not in the environment
        std::string after_start;
        bool compositing;
    };
    // An empty value counts as set and is kept, yet does not request compositing. Of these values
    // only "0" does, since the variable disables the feature.
    const Case cases[] = {
        {nullptr, "1", false},
        {"1", "1", false},
        {"0", "0", true},
        {"", "", false},
        {"yes", "yes", false},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv env(kDisableCompositingVariable, c.users_value);
        default_to_no_compositing();
        const char* value = std::getenv(kDisableCompositingVariable);
        ASSERT_NE(value, nullptr) << (c.users_value ? c.users_value : "(unset)");
        EXPECT_EQ(value, c.after_start);
        EXPECT_EQ(compositing_requested(), c.compositing) << (c.users_value ? c.users_value : "(unset)");
    }
}

}  // namespace
}  // namespace kestrova
