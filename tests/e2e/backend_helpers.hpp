#pragma once
// The fake backend as tests start it, and a test's own requests to it over TLS that trusts the test CA
// as the program's transport does.

#include <optional>
#include <string>

#include "fake_backend.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova::e2e {

// The keys the fake backend and the fake CurseForge expect where a test sets them.
inline constexpr const char* kApiKey = "kest0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd";
inline constexpr const char* kCurseForgeKey = "$2a$10$fakecurseforgekeyfakecurseforgekeyfakecurseforgekeyfak";

// The fake backend over tests/fixtures/backend; with a key given it refuses requests that lack it.
inline fake_backend::Options backend_options(std::optional<std::string> api_key = std::nullopt,
                                             std::optional<std::string> curseforge_api_key = std::nullopt) {
    fake_backend::Options options;
    options.fixtures = KESTROVA_BACKEND_FIXTURES;
    options.api_key = std::move(api_key);
    options.curseforge_api_key = std::move(curseforge_api_key);
    return options;
}

// Calls `call` with a client connected to `backend`; answers what `call` answers.
template <typename Call>
auto with_client(const fake_backend::FakeBackend& backend, Call call) {
    httplib::SSLClient client("127.0.0.1", backend.port());
    client.set_ca_cert_path(fake_backend::FakeBackend::ca_file().c_str());
    client.enable_server_certificate_verification(true);
    return call(client);
}

// GET of `path` on the site host.
inline httplib::Result site_get(const fake_backend::FakeBackend& backend, const std::string& path) {
    return with_client(backend, [&](httplib::SSLClient& client) {
        return client.Get(path, {{"Host", std::string(build::kSiteHost)}});
    });
}

}  // namespace kestrova::e2e
