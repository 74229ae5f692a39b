#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// What a token store finds: nothing stored, something it cannot read, or the stored bytes.
struct StoredToken {
    enum class State { Missing, Unreadable, Present };
    State state = State::Missing;
    std::string bytes;
};

// Where the sign-in token lives. The desktop's Secret Service when one answers, else a file only
// its owner can read.
class TokenStore {
  public:
    virtual ~TokenStore() = default;
    // Fails only when the store's place cannot be resolved.
    virtual Result<StoredToken> read() = 0;
    virtual Result<void> write(std::string_view token) = 0;
    // Removing a token that is not there is success.
    virtual Result<void> erase() = 0;
    // True when the token is kept encrypted by the desktop rather than in a plain file.
    virtual bool is_protected() const = 0;
};

// "auth_token.dpapi" in the data folder, mode 0600 from its creation, replaced atomically.
class FileTokenStore final : public TokenStore {
  public:
    Result<StoredToken> read() override;
    Result<void> write(std::string_view token) override;
    Result<void> erase() override;
    bool is_protected() const override { return false; }

    static Result<std::filesystem::path> file_path();
};

// The token as a Secret Service item tied to this data folder. A token left in the file by an
// earlier run without a Secret Service moves into the service on the first read, and every write
// or erase removes the file, so no plain copy stays behind.
class SecretServiceTokenStore final : public TokenStore {
  public:
    Result<StoredToken> read() override;
    Result<void> write(std::string_view token) override;
    Result<void> erase() override;
    bool is_protected() const override { return true; }

    // True when a Secret Service answers on the session bus.
    static bool available();

  private:
    FileTokenStore m_file;
};

// The store the commands use: chosen once per process.
TokenStore& default_token_store();

}  // namespace kestrova
