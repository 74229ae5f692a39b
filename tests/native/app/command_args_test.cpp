/*
 * Checks how a JSON payload becomes the typed arguments of a command, and the exact text given
 * when it does not. A command's definition comes from match_command, extract_arguments checks the
 * payload against it, and the result is either an argument set read through typed getters or a
 * single refusal string. The refusal texts are compared whole, so rewording one in the code under
 * test breaks a case here.
 */
#include "app/command_args.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// The name must be one match_command knows, because the result refers to the definition it found.
const CommandDefinition& definition(std::string_view name) {
    const CommandDefinition* found = match_command(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// An accepted payload yields "<accepted>", which matches no expected text, so a case that wrongly
// passes shows up as an ordinary mismatch.
std::string refusal(std::string_view command, const char* arguments) {
    auto result = extract_arguments(definition(command), json::parse(arguments));
    return result ? std::string("<accepted>") : result.error();
}

TEST(ExtractArguments, RefusalTexts) {
    struct Case {
        std::string_view command;
        const char* arguments;
        std::string expected;
    };
    // The number cases separate two kinds of refusal. -1 is an integer outside u64 and gives
    // "invalid value", while 1.5 is not an integer and gives "invalid type". 4294967296 is 2^32,
    // one more than a u32 can hold.
    const Case cases[] = {
        {"fs_exists", "{}",
         "invalid args `filePath` for command `fs_exists`: command fs_exists missing required key filePath"},
        {"fs_exists", R"({"filePath":null})",
         "invalid args `filePath` for command `fs_exists`: invalid type: null, expected a string"},
        {"fs_exists", R"({"filePath":3})",
         "invalid args `filePath` for command `fs_exists`: invalid type: integer `3`, expected a string"},
        {"delete_session", R"({"exePath":"/x","index":-1})",
         "invalid args `index` for command `delete_session`: invalid value: integer `-1`, expected u64"},
        {"delete_session", R"({"exePath":"/x","index":1.5})",
         "invalid args `index` for command `delete_session`: invalid type: floating point `1.5`, expected u64"},
        {"curseforge_search", R"({"gameVersion":"1.14","pageSize":4294967296})",
         "invalid args `pageSize` for command `curseforge_search`: invalid value: integer `4294967296`, expected u32"},
        {"download_zip_from_url", R"({"url":"https://x"})",
         "invalid args `fileName` for command `download_zip_from_url`: command download_zip_from_url missing "
         "required key fileName"},
        {"set_dev_mode", R"({"enabled":"yes"})",
         "invalid args `enabled` for command `set_dev_mode`: invalid type: string \"yes\", expected a boolean"},
        {"stage_addon_folders_for_undo", R"({"addonsDir":"/a","folderNames":["x",1]})",
         "invalid args `folderNames` for command `stage_addon_folders_for_undo`: invalid type: integer `1`, "
         "expected a string"},
        {"http_request", R"({"url":"https://x","headers":{"a":1}})",
         "invalid args `headers` for command `http_request`: invalid type: integer `1`, expected a string"},
        {"launch_exe", R"({"exePath":"/x","serverData":"s"})",
         "invalid args `serverData` for command `launch_exe`: invalid type: string \"s\", expected struct "
         "ServerLaunchData"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.command, c.arguments), c.expected);
}

// An empty object still produces one refusal, for sourcePath, rather than a list of what is
// missing.
TEST(ExtractArguments, StopsAtTheFirstRefusalInRowOrder) {
    EXPECT_EQ(refusal("fs_copy", "{}"),
              "invalid args `sourcePath` for command `fs_copy`: command fs_copy missing required key sourcePath");
}

// A null serverId is accepted, unlike the null filePath refused above, and then reads as absent
// through both has and opt_text.
TEST(ExtractArguments, OptionalNullMeansNotGiven) {
    auto args = extract_arguments(definition("start_process_monitoring"), json::parse(R"({"exePath":"/x","serverId":null})"));
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->has("serverId"));
    EXPECT_EQ(args->opt_text("serverId"), std::nullopt);
    EXPECT_EQ(args->text("exePath"), "/x");
}

// The user argument takes null as a real value, and an object comes back with its nested content
// and member order intact.
TEST(ExtractArguments, AnyAcceptsNullAndKeepsValues) {
    auto args = extract_arguments(definition("store_user"), json::parse(R"({"user":null})"));
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->value("user").is_null());
    auto object = extract_arguments(definition("store_user"), json::parse(R"({"user":{"id":7,"b":[1]}})"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value("user").dump(), R"({"id":7,"b":[1]})");
}

// 4294967295 is 2^32 - 1, the largest u32, so it passes where one more is refused. The extra
// member causes no refusal but is dropped from the result.
TEST(ExtractArguments, IgnoresUnknownMembersAndReadsLimits) {
    auto args = extract_arguments(definition("curseforge_search"),
                                  json::parse(R"({"gameVersion":"v","pageSize":4294967295,"extra":true})"));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->opt_u32("pageSize"), 4294967295u);
    EXPECT_FALSE(args->has("extra"));
}

// The third argument marks a bytes payload, which has no keys to read. A command that needs a key
// is refused, while get_app_info still goes through.
TEST(ExtractArguments, BytesPayloadIsRefusedForTheFirstKey) {
    auto result = extract_arguments(definition("fs_exists"), json(), true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "invalid args `filePath` for command `fs_exists`: command fs_exists expected a value for key filePath "
              "but the IPC call used a bytes payload");
    EXPECT_TRUE(extract_arguments(definition("get_app_info"), json(), true));
}

}  // namespace
}  // namespace kestrova
