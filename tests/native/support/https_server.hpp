#pragma once
// In-process HTTPS fakes for networked tests. A CA and a leaf certificate for the production host
// names are made once per test process; the code under test reaches a fake under those names through
// the test build's KESTROVA_TEST_CA_FILE and KESTROVA_TEST_CONNECT_TO.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrova/build_settings.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

// Host names the leaf certificate covers besides the build's service hosts.
inline constexpr const char* kForeignHost = "files.example.test";

class TestPki {
public:
    static const TestPki& instance() {
        static TestPki pki;
        return pki;
    }
    X509* leaf_cert() const { return m_leaf.get(); }
    EVP_PKEY* leaf_key() const { return m_leaf_key.get(); }
    const std::filesystem::path& ca_file() const { return m_ca_file; }

private:
    struct X509Free {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };

    TestPki() {
        m_ca_key.reset(EVP_EC_gen("P-256"));
        m_leaf_key.reset(EVP_EC_gen("P-256"));
        m_ca.reset(make_cert("Kestrova Test CA", m_ca_key.get(), nullptr, m_ca_key.get(), true));
        m_leaf.reset(make_cert("kestrova test leaf", m_leaf_key.get(), m_ca.get(), m_ca_key.get(), false));
        m_ca_file = m_dir / "ca.pem";
        FILE* out = std::fopen(m_ca_file.c_str(), "w");
        if (!out) throw std::runtime_error("cannot write the test CA");
        PEM_write_X509(out, m_ca.get());
        std::fclose(out);
    }

    static void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext) throw std::runtime_error("bad certificate extension " + value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static std::string san_list() {
        std::vector<std::string> names{"localhost", kForeignHost};
        for (auto host : build::kHttpAllowedHosts) names.emplace_back(host);
        for (auto domain : build::kHttpAllowedSuffixes) {
            names.emplace_back(domain);
            names.push_back("*." + std::string(domain));
        }
        names.emplace_back(build::kCurseforgeApiHost);
        names.emplace_back(build::kGithubApiHost);
        names.emplace_back(build::kGithubArchiveHost);
        names.emplace_back(build::kGithubWebHost);
        std::string out = "IP:127.0.0.1";
        for (const auto& name : names) out += ",DNS:" + name;
        return out;
    }

    static X509* make_cert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        if (ca) {
            add_extension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
            add_extension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
            add_extension(cert, issuer, NID_subject_key_identifier, "hash");
        } else {
            add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
            add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
            add_extension(cert, issuer, NID_subject_alt_name, san_list());
        }
        X509_sign(cert, issuer_key, EVP_sha256());
        return cert;
    }

    TempDir m_dir;
    std::unique_ptr<EVP_PKEY, KeyFree> m_ca_key;
    std::unique_ptr<EVP_PKEY, KeyFree> m_leaf_key;
    std::unique_ptr<X509, X509Free> m_ca;
    std::unique_ptr<X509, X509Free> m_leaf;
    std::filesystem::path m_ca_file;
};

// An HTTPS server on a loopback port, running until destroyed. Register handlers on server() first,
// then call start().
class HttpsServer {
public:
    HttpsServer() : m_server(TestPki::instance().leaf_cert(), TestPki::instance().leaf_key()) {
        // One request per connection: an idle kept-alive connection would hold stop() for seconds.
        m_server.set_keep_alive_max_count(1);
        m_server.set_tcp_nodelay(true);
    }
    ~HttpsServer() { stop(); }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    httplib::SSLServer& server() { return m_server; }

    // `port` 0 takes any free port; a given one lets a replacement server come back where a stopped one was.
    void start(int port = 0) {
        m_port = port == 0 ? m_server.bind_to_any_port("127.0.0.1")
                           : (m_server.bind_to_port("127.0.0.1", port) ? port : -1);
        if (m_port <= 0) throw std::runtime_error("cannot bind the test server");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }
    void stop() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }
    int port() const { return m_port; }

    // "host:443:127.0.0.1:port", the connect-to entry that sends `host` to this server.
    std::string connect_to(std::string_view host) const {
        return std::string(host) + ":443:127.0.0.1:" + std::to_string(m_port);
    }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Routes host names to fakes for the life of the object (test build hooks).
class ScopedRoutes {
public:
    ScopedRoutes(std::initializer_list<std::pair<std::string_view, const HttpsServer*>> routes)
        : m_ca("KESTROVA_TEST_CA_FILE", TestPki::instance().ca_file().c_str()),
          m_connect("KESTROVA_TEST_CONNECT_TO", join(routes).c_str()) {}

    // Every service host of the build, and the foreign test host, to one server.
    static std::vector<std::string_view> all_hosts() {
        std::vector<std::string_view> hosts{kForeignHost};
        for (auto host : build::kHttpAllowedHosts) hosts.push_back(host);
        return hosts;
    }

private:
    static std::string join(std::initializer_list<std::pair<std::string_view, const HttpsServer*>> routes) {
        std::string out;
        for (const auto& [host, server] : routes) {
            if (!out.empty()) out += ',';
            out += server->connect_to(host);
        }
        return out;
    }
    ScopedEnv m_ca;
    ScopedEnv m_connect;
};

// Routes every listed host to one server.
class ScopedRoutesAll {
public:
    ScopedRoutesAll(const HttpsServer& server, const std::vector<std::string>& extra_hosts = {})
        : m_ca("KESTROVA_TEST_CA_FILE", TestPki::instance().ca_file().c_str()),
          m_connect("KESTROVA_TEST_CONNECT_TO", join(server, extra_hosts).c_str()) {}

private:
    static std::string join(const HttpsServer& server, const std::vector<std::string>& extra_hosts) {
        std::string out;
        for (auto host : ScopedRoutes::all_hosts()) {
            if (!out.empty()) out += ',';
            out += server.connect_to(host);
        }
        for (const auto& host : extra_hosts) out += "," + server.connect_to(host);
        return out;
    }
    ScopedEnv m_ca;
    ScopedEnv m_connect;
};

}  // namespace kestrova::testing
