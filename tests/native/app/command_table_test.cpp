/*
 * Pins the size, the names and the lookup of the command table. Adding, removing or renaming a
 * command means updating the totals and the length counts here, and match_command must go on
 * telling exact names from near misses.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kestrova {
namespace {

TEST(CommandTable, HoldsNinetyOneUniqueCommandsFortySixSync) {
    // The set drops duplicates, so it reaches 91 only if no name repeats.
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& command : command_table()) {
        names.insert(command.name);
        if (command.kind == CommandKind::Sync) ++sync;
    }
    EXPECT_EQ(command_table().size(), 91u);
    EXPECT_EQ(names.size(), 91u);
    EXPECT_EQ(sync, 46);
}

// The counts by name length add up to 91. A rename that changes a name's length moves one count to
// another bucket and fails here.
TEST(CommandTable, NameLengthsMatchTheBuckets) {
    const std::map<std::size_t, int> expected = {{7, 1},  {8, 1},  {9, 3},  {10, 4}, {11, 5}, {12, 7},
                                                 {13, 6}, {14, 7}, {15, 1}, {16, 8}, {17, 6}, {18, 6},
                                                 {19, 8}, {20, 4}, {21, 7}, {22, 4}, {23, 3}, {24, 3},
                                                 {25, 1}, {26, 2}, {28, 3}, {29, 1}};
    std::map<std::size_t, int> actual;
    for (const auto& command : command_table()) ++actual[command.name.size()];
    EXPECT_EQ(actual, expected);
}

TEST(CommandTable, MatchesExactNamesOnly) {
    struct Case {
        std::string_view name;
        bool recognised;
    };
    // The near misses differ from a real name by case, a missing last letter, a doubled one or a
    // trailing space.
    const Case cases[] = {
        {"fs_copy", true},
        {"fix_addons_folder_permissions", true},
        {"FS_COPY", false},
        {"fs_cop", false},
        {"fix_addons_folder_permissionss", false},
        {"fs_copy ", false},
        {"", false},
        {"get_app_info", true},
        {"Get_app_info", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_command(c.name) != nullptr, c.recognised) << c.name;
    }
}

}  // namespace
}  // namespace kestrova
