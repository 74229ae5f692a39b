#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// Children are started from an argument array (never a shell), with every descriptor above the
// standard three closed and the signal mask cleared. Failures answer the errno.

// Starts `argv[0]` (a path, not searched) with standard streams on the null device, in
// `working_folder` when given, with exactly `environment`. Nobody waits for it in the caller; a
// background thread reaps it when it ends, so it never lingers as a zombie.
std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::optional<std::filesystem::path>& working_folder);

// Runs a program found on PATH with the application's streams and environment and waits for it;
// answers the raw wait status.
std::expected<int, int> run_and_wait(const std::vector<std::string>& argv);

struct CapturedRun {
    int status = 0;  // raw wait status
    std::string output;
};

// Runs a program found on PATH, standard input and error on the null device, and collects its
// standard output.
std::expected<CapturedRun, int> run_capturing_output(const std::vector<std::string>& argv);

// "exit status: 1", "signal: 9 (SIGKILL)"-like text for a raw wait status.
std::string describe_wait_status(int status);

}  // namespace kestrova
