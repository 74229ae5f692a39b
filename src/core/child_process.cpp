/*
 * Starts child processes through posix_spawn and collects their exit status. Each start function
 * fills a SpawnSetup with what the child does to its descriptors, folder and signals, then spawns.
 * run_and_wait and run_capturing_output wait on the calling thread, while spawn_detached hands the
 * child to a ChildReaper. The reaper guards its list with one mutex and polls it from a worker
 * thread that ends when the list is empty or the reaper is destroyed; an eventfd interrupts the
 * poll when a child is added or the reaper stops.
 */
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/unique_fd.hpp"

extern char** environ;

namespace kestrova {

namespace {

// Owns the file actions and attributes of a spawn. File actions run in the order they were added,
// so redirections must be recorded before close_the_rest(), which would otherwise close a
// descriptor still to be duplicated.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
        sigset_t empty;
        sigemptyset(&empty);
        // A child inherits the signal mask of the spawning thread; without this, signals blocked
        // there would stay blocked in the program.
        posix_spawnattr_setsigmask(&m_attributes, &empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored SIGPIPE stays ignored across exec, so the default action is restored for the
        // child.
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
    // The duplicate does not inherit close-on-exec, so it survives into the program even when fd
    // was opened with that flag.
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
        // posix_spawn returns the error number itself and does not report it through errno.
        if (rc != 0) return std::unexpected(rc);
        return pid;
    }

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Answers -1 when waitpid fails for a reason other than an interruption, for example because the
// child was already reaped. Callers pass that on as the status, and describe_wait_status prints it
// as "wait status: -1".
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Without a pidfd to wait on, an ended child is noticed at the next look, this often.
constexpr int kLookIntervalMillis = 1000;

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The child has ended and is reaped now, or is no child of ours any more.
bool reaped(pid_t pid) {
    int status = 0;
    pid_t answer = 0;
    do {
        answer = ::waitpid(pid, &status, WNOHANG);
    } while (answer < 0 && errno == EINTR);
    // 0 means the child still runs. An error counts as done, so a child that can no longer be
    // waited for does not stay in the list forever.
    return answer != 0;
}

}  // namespace

ChildReaper::ChildReaper(AsyncRuntime::ThreadStarter start_thread)
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_worker(std::move(start_thread)) {}

ChildReaper::~ChildReaper() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock and followed by a wake, so a polling worker notices it.
        // The join comes after the unlock because the worker needs the mutex to finish.
        m_stopping = true;
        wake();
    }
    m_worker.join();
}

ChildReaper& ChildReaper::global() {
    // Never destroyed: a game may outlive everything else in the process.
    static ChildReaper* reaper = new ChildReaper();
    return *reaper;
}

void ChildReaper::wake() {
    if (!m_wake) return;
    // The eventfd keeps its count until it is read, so a wake sent just before the poll starts is
    // not lost, and several merge into one.
    const std::uint64_t one = 1;
    const auto written = ::write(m_wake.get(), &one, sizeof one);
    (void)written;
}

bool ChildReaper::start_locked() {
    return m_worker.start([this] { run(); }).has_value();
}

void ChildReaper::adopt(pid_t child) {
    std::lock_guard lock(m_mutex);
    // An ended child keeps its pid until it is reaped, so the pidfd refers to the right process
    // even if the child has already exited.
    m_children.push_back({child, UniqueFd(open_pidfd(child))});
    // A polling worker watches only the descriptors it gathered earlier and must be woken to
    // include this one.
    if (m_worker.running()) {
        wake();
    } else {
        // Refused: the child waits for the next hand-over or wait_idle().
        (void)start_locked();
    }
}

void ChildReaper::wait_idle() {
    std::unique_lock lock(m_mutex);
    while (!m_children.empty()) {
        if (start_locked()) {
            m_idle.wait(lock);  // the thread leaves run() once none is left
            continue;
        }
        // No thread to be had: the children are reaped on this one.
        auto children = std::move(m_children);
        m_children.clear();
        lock.unlock();
        for (const auto& child : children) wait_for(child.pid);
        lock.lock();
    }
}

void ChildReaper::run() {
    std::unique_lock lock(m_mutex);
    while (!m_children.empty() && !m_stopping) {
        std::vector<pollfd> watched;
        // The poll times out after 1000 ms if a child has no pidfd or the eventfd is missing, and
        // otherwise blocks until an event. It runs unlocked so adopt() is not held up.
        bool look_again = !m_wake;
        for (const auto& child : m_children) {
            if (child.pidfd) {
                watched.push_back({child.pidfd.get(), POLLIN, 0});
            } else {
                look_again = true;
            }
        }
        if (m_wake) watched.push_back({m_wake.get(), POLLIN, 0});
        lock.unlock();
        ::poll(watched.data(), watched.size(), look_again ? kLookIntervalMillis : -1);
        // The counter must be reset, or the next poll would return at once.
        if (m_wake) {
            std::uint64_t count = 0;
            const auto drained = ::read(m_wake.get(), &count, sizeof count);
            (void)drained;
        }
        lock.lock();
        // Asks about each listed pid, which also covers children without a pidfd. Waiting for any
        // child instead could take the status that run_and_wait expects.
        std::erase_if(m_children, [](const Child& child) { return reaped(child.pid); });
    }
    // The lock is still held here, so adopt() finds either a worker that will check the list again
    // or a finished one to replace, and no child falls in between.
    m_worker.finished();
    m_idle.notify_all();
}

std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::optional<std::filesystem::path>& working_folder,
                                         ChildReaper& reaper) {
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
    if (pid) reaper.adopt(*pid);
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
    // The output is drained before the wait: a child that fills the pipe blocks until someone
    // reads, and would never exit. A read error ends the loop like end-of-file and keeps what was
    // collected.
    while (true) {
        const auto n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Closed before the wait, so a child still writing gets an error or SIGPIPE and does not block
    // on a full pipe.
    read_end.reset();
    run.status = wait_for(*pid);
    return run;
}

// On Linux an exit code sits in the second byte: status 256 reads "exit status: 1", while 9 reads
// "signal: 9 (SIGKILL)".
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
