/*
 * Checks the text exchanged between the page and the native side, along with some small input
 * checks. Invoke messages must carry the process key and are parsed into a command with arguments
 * or a bytes payload; results go back as reply envelopes, and events as scripts that call a
 * dispatch function in the page. The other tests cover plugin command names, event names, the app
 * origin, key generation and double clicks.
 */
#include "core/shell_channel.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// The refused keys below change its last character or add one, so comparing only a prefix would
// not be enough.
constexpr std::string_view kKey = "0123456789abcdef";

TEST(InvokeMessage, AcceptsOnlyTheProcessKey) {
    struct Case {
        json message;
        std::string refusal;
    };
    // A message that is no object is refused as such. A missing, non-text, altered, longer or
    // empty key all give the same text, so the reply does not tell what was wrong with it. The
    // command is reported only with the right key.
    const Case cases[] = {
        {json::array(), "invalid invoke message"},
        {{{"cmd", "get_app_info"}}, "invalid invoke key"},
        {{{"key", 12}, {"cmd", "get_app_info"}}, "invalid invoke key"},
        {{{"key", "0123456789abcdeX"}, {"cmd", "get_app_info"}}, "invalid invoke key"},
        {{{"key", "0123456789abcdef0"}, {"cmd", "get_app_info"}}, "invalid invoke key"},
        {{{"key", ""}, {"cmd", "get_app_info"}}, "invalid invoke key"},
        {{{"key", kKey}}, "invalid invoke message: no command"},
        {{{"key", kKey}, {"cmd", 5}}, "invalid invoke message: no command"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_invoke_message(c.message, kKey);
        ASSERT_FALSE(parsed.has_value()) << c.message.dump();
        EXPECT_EQ(parsed.error(), c.refusal) << c.message.dump();
    }
}

TEST(InvokeMessage, ArgumentsAndBytesPayloads) {
    auto with_args =
        parse_invoke_message({{"key", kKey}, {"cmd", "fs_exists"}, {"args", {{"filePath", "/x"}}}}, kKey);
    ASSERT_TRUE(with_args.has_value());
    EXPECT_EQ(with_args->cmd, "fs_exists");
    EXPECT_EQ(with_args->args, (json{{"filePath", "/x"}}));
    EXPECT_FALSE(with_args->bytes_payload);

    auto no_args = parse_invoke_message({{"key", kKey}, {"cmd", "get_app_info"}, {"args", nullptr}}, kKey);
    ASSERT_TRUE(no_args.has_value());
    // Null arguments become an empty object, so a command handler need not treat them separately.
    EXPECT_EQ(no_args->args, json::object());

    auto bytes = parse_invoke_message({{"key", kKey}, {"cmd", "save_zip_file"}, {"bytes", true}}, kKey);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->bytes_payload);

    // {1, 2} is a JSON array, not an object. Array arguments are taken as bytes: the flag is set
    // without a "bytes" field, and args stays an empty object.
    auto array_args = parse_invoke_message({{"key", kKey}, {"cmd", "fs_exists"}, {"args", {1, 2}}}, kKey);
    ASSERT_TRUE(array_args.has_value());
    EXPECT_TRUE(array_args->bytes_payload);
    EXPECT_EQ(array_args->args, json::object());
}

TEST(InvokeMessage, ReplyEnvelopes) {
    // "ok" has to come first, so key order is part of the expected text. A null value is still
    // written out and not dropped.
    EXPECT_EQ(reply_envelope(true, {{"version", "2.0.7"}}).dump(),
              R"({"ok":true,"value":{"version":"2.0.7"}})");
    EXPECT_EQ(reply_envelope(false, "Command x not found").dump(),
              R"({"ok":false,"error":"Command x not found"})");
    EXPECT_EQ(reply_envelope(true, nullptr).dump(), R"({"ok":true,"value":null})");
}

TEST(EventScript, PayloadIsAsciiEscaped) {
    const std::string script =
        event_dispatch_script("addon-download-progress", {{"text", "a\u2028b</script>\"é"}, {"n", 1}});
    EXPECT_EQ(script,
              "window.__KESTROVA_DISPATCH__&&window.__KESTROVA_DISPATCH__(\"addon-download-progress\","
              "{\"text\":\"a\\u2028b</script>\\\"\\u00e9\",\"n\":1})");
    // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and pass the
    // comparison.
    for (unsigned char c : script) EXPECT_LT(c, 0x80);
    // Invalid UTF-8 in a payload must not throw from an event emitter.
    EXPECT_NO_THROW(event_dispatch_script("x", json(std::string("\xff"))));
}

TEST(PluginCommandName, Parsing) {
    auto window = parse_plugin_command("plugin:window|start_dragging");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->plugin, "window");
    EXPECT_EQ(window->command, "start_dragging");
    // Refused are names without the prefix or the bar, with an empty plugin or command, or with a
    // prefix that is merely similar.
    for (std::string_view bad :
         {"get_app_info", "plugin:window", "plugin:|close", "plugin:window|", "plugins:a|b"}) {
        EXPECT_FALSE(parse_plugin_command(bad).has_value()) << bad;
    }
}

TEST(EventNames, Validation) {
    for (std::string_view good : {"kestrova://resize", "process-status-update", "update_error", "a"}) {
        EXPECT_TRUE(is_valid_event_name(good)) << good;
    }
    // Event names end up between quotes in the dispatch script, so a quote must not get through;
    // spaces, dots and non-ASCII letters are refused too.
    for (std::string_view bad : {"", "bad event", "x'y", "é", "a.b"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(AppOrigin, OnlyTheAppHostOfTheScheme) {
    struct Case {
        std::string_view uri;
        bool app;
    };
    // After "app" the URI must end or go on with a slash or a question mark. A plain prefix test
    // would also let "apple" and "app.evil" in.
    const Case cases[] = {{"kestrova://app/index.html", true},    {"kestrova://app", true},
                          {"kestrova://app/#/servers", true},     {"kestrova://app?x", true},
                          {"kestrova://apple/index.html", false}, {"kestrova://app.evil/", false},
                          {"https://app/index.html", false},      {"about:blank", false}};
    for (const auto& c : cases) EXPECT_EQ(is_app_origin_uri(c.uri), c.app) << c.uri;
}

TEST(InvokeKey, FreshPerCall) {
    const std::string a = random_invoke_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, random_invoke_key());
}

// Time is measured modulo 2^32: from 0xffffff00 to 0x10 is 256 + 16 = 272 ms, within the limit of
// 400. A press at 900 after one at 1000 would be almost 2^32 ms later and is refused.
TEST(DoubleClick, TimeAndDistance) {
    const PressPoint first{1000, 100, 100};
    struct Case {
        PressPoint second;
        bool is_double;
    };
    // Both limits are inclusive or close to it: 1400 is exactly 400 ms after the first press and
    // counts, 1401 does not. An offset of 2 on both axes passes, 6 on either one fails.
    const Case cases[] = {
        {{1300, 102, 98}, true},   {{1400, 100, 100}, true}, {{1401, 100, 100}, false},
        {{1100, 106, 100}, false}, {{1100, 100, 94}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_double_click(first, c.second, 400, 5), c.is_double) << c.second.time_ms;
    }
    // Event times wrap around 2^32 milliseconds.
    EXPECT_TRUE(is_double_click({0xffffff00u, 0, 0}, {0x10u, 0, 0}, 400, 5));
    // A press that is older than the first is no double click.
    EXPECT_FALSE(is_double_click({1000, 0, 0}, {900, 0, 0}, 400, 5));
}

}  // namespace
}  // namespace kestrova
