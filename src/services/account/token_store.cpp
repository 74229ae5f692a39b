#include "services/account/token_store.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

#include "core/app_data.hpp"
#include "core/atomic_file.hpp"
#include "core/file_read.hpp"

namespace kestrova {

Result<std::filesystem::path> FileTokenStore::file_path() {
    return app_data_file_path("auth_token.dpapi");
}

Result<StoredToken> FileTokenStore::read() {
    const auto path = KESTROVA_TRY(file_path());
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return StoredToken{};
    auto bytes = read_regular_file(path, kUserFileReadLimit);
    if (!bytes) return StoredToken{StoredToken::State::Unreadable, {}};
    return StoredToken{StoredToken::State::Present, std::move(*bytes)};
}

Result<void> FileTokenStore::write(std::string_view token) {
    const auto path = KESTROVA_TRY(file_path());
    // The temporary sibling is created 0600, so the token is never readable by others, not even
    // for a moment; the mode also replaces that of a file written by an older version.
    return write_file_atomic(path, token, 0600);
}

Result<void> FileTokenStore::erase() {
    const auto path = KESTROVA_TRY(file_path());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(command_error_from_errno(errno));
    return {};
}

TokenStore& default_token_store() {
    static const std::unique_ptr<TokenStore> store = []() -> std::unique_ptr<TokenStore> {
        if (SecretServiceTokenStore::available()) return std::make_unique<SecretServiceTokenStore>();
        return std::make_unique<FileTokenStore>();
    }();
    return *store;
}

}  // namespace kestrova
