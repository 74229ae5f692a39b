/*
 * Exercises the Secret Service token store, directly and through the account functions, against
 * whatever service answers on the session bus. The temporary data folder isolates the files, but
 * stored tokens live in the service and outlast it, so each test ends with its own token erased.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/account/accounts.hpp"
#include "services/account/token_store.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Runs against a real Secret Service: scripts/with-secret-service.sh starts one in a private
// session and sets KESTROVA_REQUIRE_SECRET_SERVICE, so a service that fails to answer fails the
// test there instead of skipping it.
class SecretServiceTokens : public ::testing::Test {
  protected:
    void SetUp() override {
        if (SecretServiceTokenStore::available()) return;
        // A fatal failure in SetUp keeps the test body from running, just as a skip does.
        if (std::getenv("KESTROVA_REQUIRE_SECRET_SERVICE") != nullptr) FAIL() << "no Secret Service answered";
        GTEST_SKIP() << "no Secret Service on the session bus";
    }

    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().c_str()};
    SecretServiceTokenStore store;
    fs::path token_file() const { return dir / "com.kestrova.app/auth_token.dpapi"; }
};

TEST_F(SecretServiceTokens, KeepsTheTokenByteForByteAndNoPlainCopy) {
    // The explicit length keeps the embedded NUL; without it the string would end at "a.b".
    const std::string token("a.b\0c", 5);
    ASSERT_TRUE(store.write(token));
    EXPECT_FALSE(fs::exists(token_file()));
    const auto read = store.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state, StoredToken::State::Present);
    EXPECT_EQ(read->bytes, token);

    ASSERT_TRUE(store.erase());
    EXPECT_EQ(store.read()->state, StoredToken::State::Missing);
    // Erasing a token that is already missing succeeds.
    EXPECT_TRUE(store.erase());
    EXPECT_EQ(safe_storage_availability(store), (json{{"available", true}}));
}

TEST_F(SecretServiceTokens, TokenLeftInTheFileMovesIntoTheService) {
    FileTokenStore file;
    ASSERT_TRUE(file.write("legacy"));
    // The read itself does the move.
    EXPECT_EQ(store.read()->bytes, "legacy");
    EXPECT_FALSE(fs::exists(token_file()));
    // The file is gone by now, so this answer can only come from the service.
    EXPECT_EQ(store.read()->bytes, "legacy");
    ASSERT_TRUE(store.erase());
}

TEST_F(SecretServiceTokens, EachDataFolderHasItsOwnToken) {
    ASSERT_TRUE(store.write("first"));
    {
        testing::TempDir other;
        testing::ScopedEnv other_xdg{"XDG_DATA_HOME", other.path().c_str()};
        // The same store object now finds nothing, so the data folder is looked up per call, not
        // fixed at construction.
        EXPECT_EQ(store.read()->state, StoredToken::State::Missing);
        ASSERT_TRUE(store.write("second"));
        EXPECT_EQ(store.read()->bytes, "second");
        // Must happen inside this scope: afterwards the store looks under the first folder again.
        ASSERT_TRUE(store.erase());
    }
    EXPECT_EQ(store.read()->bytes, "first");
    ASSERT_TRUE(store.erase());
}

TEST_F(SecretServiceTokens, TokenOfAnotherBackendIsRemovedFromTheService) {
    ASSERT_TRUE(store_auth_token(store, "tok", "https://elsewhere.example"));
    EXPECT_EQ(*retrieve_auth_token(store, "https://api.kestrova.example/"),
              (json{{"success", false}, {"error", "Backend URL changed"}}));
    // Retrieval erased it through the store, so no clean-up is needed.
    EXPECT_EQ(store.read()->state, StoredToken::State::Missing);
}

}  // namespace
}  // namespace kestrova
