#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/async_runtime.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {

// Children are started from an argument array (never a shell), with every descriptor above the
// standard three closed and the signal mask cleared. Failures answer the errno.

// Reaps the children nobody waits for, all of them on one thread that runs only while there are
// some. A child is never lost to a refused thread: it waits (at worst as a zombie) until the next
// hand-over or wait_idle() gets a thread, or reaps it on the caller's.
class ChildReaper {
  public:
    explicit ChildReaper(AsyncRuntime::ThreadStarter start_thread = &AsyncRuntime::start_std_thread);
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // The process-wide reaper, never destroyed.
    static ChildReaper& global();

    // Takes over a child of this process, to reap when it ends.
    void adopt(pid_t child);
    // Blocks until every child taken over has ended and been reaped (tests and shutdown).
    void wait_idle();

  private:
    struct Child {
        pid_t pid = 0;
        UniqueFd pidfd;  // readable once the child ends; none where the system has no pidfd
    };
    // With the lock held: a thread for run() unless one runs; false when the system refuses it.
    bool start_locked();
    void run();
    void wake();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<Child> m_children;
    UniqueFd m_wake;  // an eventfd that tells the thread to look at m_children again
    OnDemandThread m_worker;
    bool m_stopping = false;
};

// Starts `argv[0]` (a path, not searched) with standard streams on the null device, in
// `working_folder` when given, with exactly `environment`. Nobody waits for it in the caller;
// `reaper` reaps it when it ends, so it never lingers as a zombie. Once the child is created the
// start stands: reaping it never makes it fail.
std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::optional<std::filesystem::path>& working_folder,
                                         ChildReaper& reaper = ChildReaper::global());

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
