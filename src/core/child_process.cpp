#include "core/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/unique_fd.hpp"

extern char** environ;

namespace kestrova {

namespace {

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
        sigset_t empty;
        sigemptyset(&empty);
        posix_spawnattr_setsigmask(&m_attributes, &empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void null_stream(int fd) {
        posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    void stream_to(int fd, int target) { posix_spawn_file_actions_adddup2(&m_actions, fd, target); }
    void working_folder(const std::filesystem::path& folder) {
        posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str());
    }
    // Descriptors opened without close-on-exec elsewhere in the process must not leak to children.
    void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1); }

    std::expected<pid_t, int> spawn(const std::vector<std::string>& argv, char* const* environment,
                                    bool search_path) {
        if (argv.empty()) return std::unexpected(EINVAL);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        const int rc = search_path
                           ? posix_spawnp(&pid, args[0], &m_actions, &m_attributes, args.data(), environment)
                           : posix_spawn(&pid, args[0], &m_actions, &m_attributes, args.data(), environment);
        if (rc != 0) return std::unexpected(rc);
        return pid;
    }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::optional<std::filesystem::path>& working_folder) {
    SpawnSetup setup;
    setup.null_stream(STDIN_FILENO);
    setup.null_stream(STDOUT_FILENO);
    setup.null_stream(STDERR_FILENO);
    setup.close_the_rest();
    if (working_folder) setup.working_folder(*working_folder);
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    const auto pid = setup.spawn(argv, env.data(), false);
    if (pid) std::thread([child = *pid] { wait_for(child); }).detach();
    return pid;
}

std::expected<int, int> run_and_wait(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    setup.close_the_rest();
    const auto pid = setup.spawn(argv, environ, true);
    if (!pid) return std::unexpected(pid.error());
    return wait_for(*pid);
}

std::expected<CapturedRun, int> run_capturing_output(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);
    SpawnSetup setup;
    setup.null_stream(STDIN_FILENO);
    setup.stream_to(write_end.get(), STDOUT_FILENO);
    setup.null_stream(STDERR_FILENO);
    setup.close_the_rest();
    const auto pid = setup.spawn(argv, environ, true);
    // Only the child may hold the write end, or the read below never sees end-of-file.
    write_end.reset();
    if (!pid) return std::unexpected(pid.error());
    CapturedRun run;
    char buffer[4096];
    while (true) {
        const auto n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    read_end.reset();
    run.status = wait_for(*pid);
    return run;
}

std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        return "signal: " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
    }
    return "wait status: " + std::to_string(status);
}

}  // namespace kestrova
