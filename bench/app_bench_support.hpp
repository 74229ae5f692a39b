#pragma once
// Shared by the benchmarks that drive the real program against the fake backend: a generated
// fixture folder, the guest start with game servers, and small figure helpers.

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "addon_flow_helpers.hpp"
#include "fake_backend.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::bench {

using e2e::AppSession;
using e2e::GameServer;
using e2e::Json;

// Re-runs the benchmark under xvfb-run when there is no display; returns only when there is one.
void ensure_display(int argc, char** argv);

// A fixture folder for the fake backend in a temporary folder: the users and addon-site records of
// the test fixtures, a generated wotlk catalogue, and addon folders zipped when the fake starts.
class GeneratedFixtures {
  public:
    GeneratedFixtures();
    const std::filesystem::path& path() const { return m_dir.path(); }

    // A catalogue record as the site lists it; `folders` front is the main folder.
    static Json record(long long id, const std::string& title, const std::vector<std::string>& folders,
                       const std::string& version, const std::string& archive_name, long long installs);
    void set_catalogue(const std::vector<Json>& records);
    // The folder whose contents the fake serves as <name>.zip.
    std::filesystem::path addon_folder(const std::string& name) const;

  private:
    testing::TempDir m_dir;
};

fake_backend::Options backend_options(const GeneratedFixtures& fixtures);

// The program as a guest with one generated game folder per server (under HOME/Games/<name>).
AppSession::Options guest_with_servers(const fake_backend::FakeBackend& backend, std::vector<GameServer> servers);

// Prints what the page shows when the benchmark stops on an error, for the reader of the failure.
class PageOnFailure {
  public:
    explicit PageOnFailure(e2e::WebDriverClient& driver) : m_driver(driver), m_exceptions(std::uncaught_exceptions()) {}
    ~PageOnFailure();
    PageOnFailure(const PageOnFailure&) = delete;
    PageOnFailure& operator=(const PageOnFailure&) = delete;

  private:
    e2e::WebDriverClient& m_driver;
    int m_exceptions;
};

double median(std::vector<double> values);
double epoch_ms_now();

}  // namespace kestrova::bench
