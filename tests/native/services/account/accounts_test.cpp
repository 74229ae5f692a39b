/*
 * Checks the account functions against real files: the fixture points XDG_DATA_HOME at a temporary
 * folder, and a test calls a function, then compares its JSON answer with what is left under
 * com.kestrova.app. Token functions take the store as an argument, so the same rules run over the
 * plain file store and over an in-memory one. The token and the backend it is bound to are kept
 * apart, the binding in state.json, so several tests check both after one call. An expected
 * refusal is an answer with success false, while a failed read or parse is an error result. The
 * last test repeats a few calls through the command channel.
 */
#include "services/account/accounts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/persistent_state.hpp"
#include "core/text.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Ends in a slash, while bindings are saved without one, so a match depends on both sides being
// normalised before they are compared.
constexpr std::string_view kBuiltin = "https://api.kestrova.example/";

// A store whose read answer the test sets, to reach states a file cannot show.
class FakeTokenStore final : public TokenStore {
  public:
    Result<StoredToken> read() override { return stored; }
    Result<void> write(std::string_view token) override {
        // A write replaces whatever state the test had set, so a store that began as Unreadable
        // turns Present.
        stored = {StoredToken::State::Present, std::string(token)};
        return {};
    }
    Result<void> erase() override {
        stored = {};
        // Counted so that a test can tell that a token was dropped through the store, and how many
        // times.
        ++erased;
        return {};
    }
    bool is_protected() const override { return true; }
    StoredToken stored;
    int erased = 0;
};

class Accounts : public ::testing::Test {
  protected:
    // Must stay above xdg, whose initialiser reads its path. Destruction runs in reverse, so the
    // variable is restored before the folder goes.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().c_str()};
    FileTokenStore tokens;
    fs::path file(std::string_view name) const { return dir / "com.kestrova.app" / name; }
    // Parses the bytes on disk, so a test sees what was really saved. The result is dereferenced
    // unchecked: call it only when state.json is expected to parse.
    PersistentState state() const { return *parse_persistent_state(testing::read_file(file("state.json"))); }
    static mode_t mode_of(const fs::path& path) {
        // Zeroed first, because the result of stat is ignored: a missing file then gives mode 0,
        // which matches no expected mode.
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Drops the file type bits, so a regular file's 0100600 compares equal to 0600.
        return info.st_mode & 07777;
    }
};

TEST_F(Accounts, IdentifierIsKeptUntilItsFileGoes) {
    const auto first = get_or_create_uuid()->at("uuid").get<std::string>();
    EXPECT_EQ(first.size(), 36u);
    // Index 14 follows eight digits, a hyphen, four digits and a hyphen, so it is the version
    // digit of a random UUID.
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(get_or_create_uuid()->at("uuid"), first);
    EXPECT_EQ(testing::read_file(file("device_uuid")), first);

    fs::remove(file("device_uuid"));
    EXPECT_NE(get_or_create_uuid()->at("uuid"), first);

    // Reading only trims. The check for 36 characters belongs to store_uuid, so a value of another
    // form already in the file is kept.
    testing::write_file(file("device_uuid"), "  stored-any-form \n");
    EXPECT_EQ(*get_or_create_uuid(), (json{{"uuid", "stored-any-form"}}));
    // Whitespace alone counts as no identifier, and a new one is generated.
    testing::write_file(file("device_uuid"), " \n\t");
    EXPECT_EQ(get_or_create_uuid()->at("uuid").get<std::string>().size(), 36u);
}

TEST_F(Accounts, StoreUuidAcceptsOnlyThirtySixHexDigitsOrHyphens) {
    struct Case {
        std::string input;
        bool accepted;
    };
    // Length and alphabet are what count, not where the hyphens stand: 36 hyphens pass, while the
    // same UUID without hyphens has only 32 characters and fails. The last two non-empty refusals
    // are a "g" in 36 characters and a 37th digit.
    const std::vector<Case> cases = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {" 123E4567-E89B-12D3-A456-426614174000\n", true},
        {std::string(36, '-'), true},
        {"123e4567e89b12d3a456426614174000", false},
        {"123e4567-e89b-12d3-a456-42661417400g", false},
        {"123e4567-e89b-12d3-a456-4266141740000", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a refusal that still touched the file would show.
        testing::write_file(file("device_uuid"), "before");
        auto answer = store_uuid(c.input);
        if (c.accepted) {
            EXPECT_EQ(*answer, (json{{"success", true}})) << c.input;
            // Only the surrounding whitespace goes; upper-case digits are saved as given.
            EXPECT_EQ(testing::read_file(file("device_uuid")), std::string(trim_unicode_whitespace(c.input)));
        } else {
            ASSERT_FALSE(answer) << c.input;
            EXPECT_EQ(answer.error(), command_error_new("INVALID_UUID", "UUID is required."));
            EXPECT_EQ(testing::read_file(file("device_uuid")), "before");
        }
    }
}

TEST_F(Accounts, TokenIsTrimmedAndBlankTokenLeavesThePreviousOne) {
    ASSERT_TRUE(store_auth_token(tokens, "  abc.def \n", std::nullopt));
    EXPECT_EQ(testing::read_file(file("auth_token.dpapi")), "abc.def");
    auto blank = store_auth_token(tokens, " \t\n", std::nullopt);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), command_error_new("INVALID_TOKEN", "Authentication token is required."));
    EXPECT_EQ(*retrieve_auth_token(tokens, kBuiltin), (json{{"success", true}, {"token", "abc.def"}}));
}

TEST_F(Accounts, TokenFileIsPrivateFromTheStartAndAfterReplacingAnOldOne) {
    ASSERT_TRUE(store_auth_token(tokens, "one", std::nullopt));
    EXPECT_EQ(mode_of(file("auth_token.dpapi")), 0600u);
    ::chmod(file("auth_token.dpapi").c_str(), 0644);
    // The old file was just opened up to 0644, so a write that kept the existing file's mode would
    // fail here.
    ASSERT_TRUE(store_auth_token(tokens, "two", std::nullopt));
    EXPECT_EQ(mode_of(file("auth_token.dpapi")), 0600u);
    EXPECT_EQ(mode_of(dir / "com.kestrova.app"), 0700u);
}

TEST_F(Accounts, BackendUrlIsNormalisedAndOnlyAGivenNonEmptyOneReplacesTheBinding) {
    struct Step {
        std::optional<std::string> backend_url;
        std::optional<std::string> bound;
    };
    // The steps share one state file and their order matters: each expected binding may come from
    // an earlier step. "  / " is empty once trimmed and stripped of its slash, so it leaves the
    // binding alone just as nullopt does.
    const std::vector<Step> steps = {
        {std::nullopt, std::nullopt},
        {" https://other.example// \n", "https://other.example"},
        {std::nullopt, "https://other.example"},
        {"  / ", "https://other.example"},
        {"https://api.kestrova.example", "https://api.kestrova.example"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(store_auth_token(tokens, "t", step.backend_url));
        EXPECT_EQ(state().auth_backend_url, step.bound) << step.backend_url.value_or("(none)");
    }
}

TEST_F(Accounts, TokenOfAnotherBackendIsDroppedWithTheUser) {
    ASSERT_TRUE(store_user(json{{"id", 7}}));
    ASSERT_TRUE(store_auth_token(tokens, "t", "https://other.example/"));

    EXPECT_EQ(*retrieve_auth_token(tokens, kBuiltin),
              (json{{"success", false}, {"error", "Backend URL changed"}}));
    EXPECT_FALSE(fs::exists(file("auth_token.dpapi")));
    EXPECT_FALSE(fs::exists(file("user.json")));
    EXPECT_EQ(state().auth_backend_url, std::nullopt);
    // With token and binding both gone, the second call no longer reports a changed URL.
    EXPECT_EQ(*retrieve_auth_token(tokens, kBuiltin), (json{{"success", false}, {"error", "No token"}}));
}

TEST_F(Accounts, TokenOfTheBuiltInBackendOrOfNoneIsAnswered) {
    // Written straight into state.json, so these forms skip the normalising done on store and
    // retrieval has to do it. " / " comes down to an empty URL, which counts as no binding.
    for (const char* bound : {"https://api.kestrova.example", "https://api.kestrova.example///", " / "}) {
        testing::write_file(file("state.json"), json{{"authBackendUrl", bound}}.dump());
        testing::write_file(file("auth_token.dpapi"), "tok");
        EXPECT_EQ(*retrieve_auth_token(tokens, kBuiltin), (json{{"success", true}, {"token", "tok"}}))
            << bound;
    }
}

TEST_F(Accounts, TokenFileStatesGiveTheirAnswers) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        json answer;
    };
    const json no_token{{"success", false}, {"error", "No token"}};
    const json unreadable{{"success", false}, {"error", "Decrypt token failed."}};
    // An empty file counts as no token, but one that exists and cannot be used is reported as a
    // decrypt failure. The escape in "to\xffk" ends before the k, leaving a 0xFF byte, which is
    // never valid UTF-8.
    const std::vector<Case> cases = {
        {"missing", [] {}, no_token},
        {"empty", [&] { testing::write_file(file("auth_token.dpapi"), ""); }, no_token},
        {"not UTF-8", [&] { testing::write_file(file("auth_token.dpapi"), "to\xffk"); }, unreadable},
        // A folder in its place has metadata but cannot be read as a file.
        {"unreadable", [&] { fs::create_directories(file("auth_token.dpapi")); }, unreadable},
    };
    for (const auto& c : cases) {
        // Removes a file or a folder alike, and accepts that nothing is there.
        fs::remove_all(file("auth_token.dpapi"));
        c.arrange();
        EXPECT_EQ(*retrieve_auth_token(tokens, kBuiltin), c.answer) << c.label;
    }
}

TEST_F(Accounts, ClearingTheTokenUnbindsTheBackend) {
    ASSERT_TRUE(store_auth_token(tokens, "t", "https://other.example"));
    EXPECT_EQ(*clear_auth_token(tokens), (json{{"success", true}}));
    EXPECT_FALSE(fs::exists(file("auth_token.dpapi")));
    EXPECT_EQ(state().auth_backend_url, std::nullopt);
    // Clearing when there is no token is also a success.
    EXPECT_EQ(*clear_auth_token(tokens), (json{{"success", true}}));
}

TEST_F(Accounts, BrokenStateFileFailsTokenCommandsAndIsKept) {
    testing::write_file(file("state.json"), "{broken");
    auto stored = store_auth_token(tokens, "written", std::nullopt);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code, "IO_ERROR");
    // The token is written before the state file is read, so it stays on disk although the command
    // failed.
    EXPECT_EQ(testing::read_file(file("auth_token.dpapi")), "written");
    EXPECT_FALSE(retrieve_auth_token(tokens, kBuiltin));
    EXPECT_FALSE(check_guest_mode());
    EXPECT_FALSE(set_guest_mode(true));
    // Even set_guest_mode, which has to save, must not replace a state file it cannot parse.
    EXPECT_EQ(testing::read_file(file("state.json")), "{broken");
}

TEST_F(Accounts, SecretStoreStatesAreJudgedLikeTheFile) {
    FakeTokenStore store;
    store.stored = {StoredToken::State::Unreadable, {}};
    EXPECT_EQ(*retrieve_auth_token(store, kBuiltin),
              (json{{"success", false}, {"error", "Decrypt token failed."}}));
    ASSERT_TRUE(store_auth_token(store, " x ", "https://elsewhere.example"));
    EXPECT_EQ(*retrieve_auth_token(store, kBuiltin),
              (json{{"success", false}, {"error", "Backend URL changed"}}));
    // Exactly one: the mismatch erased the token, while the earlier Unreadable answer left the
    // store alone.
    EXPECT_EQ(store.erased, 1);
    EXPECT_EQ(safe_storage_availability(store), (json{{"available", true}}));
    EXPECT_EQ(safe_storage_availability(tokens), (json{{"available", false}}));
}

TEST_F(Accounts, UserAndGuestSessionRoundTripAsPrettyJson) {
    EXPECT_EQ(*retrieve_user(), (json{{"success", false}, {"error", "Not found"}}));
    EXPECT_EQ(*retrieve_guest_session(), (json{{"success", false}, {"error", "No guest session found"}}));

    const json user{{"id", 1}, {"meta", {{"user_servers", json::array()}}}};
    ASSERT_TRUE(store_user(user));
    EXPECT_EQ(testing::read_file(file("user.json")), user.dump(2));
    EXPECT_EQ(*retrieve_user(), (json{{"success", true}, {"user", user}}));

    // A stored null is still a session, and is told apart from a missing file.
    ASSERT_TRUE(store_guest_session(json(nullptr)));
    EXPECT_EQ(*retrieve_guest_session(), (json{{"success", true}, {"guestData", nullptr}}));

    EXPECT_EQ(*clear_user(), (json{{"success", true}}));
    // The file is already gone here, and clearing still succeeds.
    EXPECT_EQ(*clear_user(), (json{{"success", true}}));
    EXPECT_EQ(*clear_guest_session(), (json{{"success", true}}));
    EXPECT_FALSE(fs::exists(file("user.json")));
    EXPECT_FALSE(fs::exists(file("guest_session.json")));
}

TEST_F(Accounts, UserFileThatIsNotJsonIsAnIoError) {
    testing::write_file(file("user.json"), "{not json");
    // Unlike a missing user, which is an answer with success false, a damaged file fails the call
    // itself.
    auto answer = retrieve_user();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "IO_ERROR");
}

TEST_F(Accounts, CommandsAreReachableThroughTheChannel) {
    testing::CommandChannel channel;
    // With no state file yet, the user is not a guest.
    EXPECT_EQ(channel.call("check_guest_mode").payload, (json{{"success", true}, {"isGuest", false}}));
    EXPECT_EQ(channel.call("set_guest_mode", {{"isGuest", true}}).payload, (json{{"success", true}}));
    EXPECT_EQ(channel.call("check_guest_mode").payload, (json{{"success", true}, {"isGuest", true}}));
    EXPECT_EQ(channel.call("store_user", {{"user", {{"id", 3}}}}).payload, (json{{"success", true}}));
    EXPECT_EQ(channel.call("retrieve_user").payload, (json{{"success", true}, {"user", {{"id", 3}}}}));
    // A failed command's payload is the error object with code and message.
    EXPECT_EQ(channel.call("store_uuid", {{"uuid", "x"}}).payload,
              (json{{"code", "INVALID_UUID"}, {"message", "UUID is required."}}));
}

}  // namespace
}  // namespace kestrova
