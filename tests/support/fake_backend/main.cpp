// The fake backend on its own, for clicking through the program offline (`make demo`).
//   kestrova_fake_backend [--fixtures DIR] [--port N] [--env-file FILE]
// Prints (and with --env-file writes) the KESTROVA_TEST_* lines that send the test build here,
// logs every request, and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string_view>

#include "fake_backend.hpp"

namespace {

int usage() {
    std::cerr << "usage: kestrova_fake_backend [--fixtures DIR] [--port N] [--env-file FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrova::fake_backend;
    Options options;
    std::string env_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--fixtures") {
            options.fixtures = argv[++i];
        } else if (arg == "--port") {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--env-file") {
            env_file = argv[++i];
        } else {
            return usage();
        }
    }
    std::mutex log_lock;
    options.on_request = [&log_lock](const RecordedRequest& request) {
        std::lock_guard lock(log_lock);
        std::cout << "[fake backend] " << request.method << ' ' << request.path << std::endl;
    };

    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        FakeBackend backend(std::move(options));
        std::string lines;
        for (const auto& [name, value] : backend.environment()) lines += name + "=" + value + "\n";
        if (!env_file.empty()) {
            std::ofstream(env_file + ".tmp") << lines;
            std::rename((env_file + ".tmp").c_str(), env_file.c_str());
        }
        std::cout << lines << std::flush;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& error) {
        std::cerr << "kestrova_fake_backend: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
