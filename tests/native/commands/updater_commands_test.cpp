#include <gtest/gtest.h>

#include "kestrova/app_configuration_settings.hpp"
#include "support/command_channel.hpp"

namespace kestrova {
namespace {

// Without a configured key the updater cannot be built: the run ends after "update-checking" and the
// command still answers null; nothing is ready to install.
TEST(UpdaterCommands, AnswerThroughTheChannel) {
    if (!build::kUpdaterPubkey.empty()) GTEST_SKIP() << "this build has an updater key";
    testing::CommandChannel channel;
    auto checked = channel.call("check_for_updates");
    EXPECT_TRUE(checked.ok);
    EXPECT_EQ(checked.payload, json(nullptr));
    EXPECT_FALSE(channel.update_state.ready);

    auto install = channel.call("install_update");
    ASSERT_FALSE(install.ok);
    EXPECT_EQ(install.payload["code"], "NO_UPDATE");
}

}  // namespace
}  // namespace kestrova
