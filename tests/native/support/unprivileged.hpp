#pragma once

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::testing {

inline constexpr uid_t kNobody = 65534;

struct ChildOutcome {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // what the child wrote to its pipe
};

// Runs `body` in a forked child that first drops to an unprivileged uid (tests run as root in CI,
// and root ignores permission bits). The body writes its findings to the given fd and answers the
// exit code. Exit code 99 means the drop itself failed.
inline ChildOutcome run_unprivileged(const std::function<int(int report_fd)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(99);
        }
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

inline void report(int fd, const std::string& text) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
}

}  // namespace kestrova::testing
