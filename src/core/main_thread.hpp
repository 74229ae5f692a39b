#pragma once

#include <functional>

namespace kestrova {

// Runs `work` where the sync commands run (the GUI thread) and waits for it. Work on a worker uses
// it for the files that sync commands share without locks (state.json, the account files).
using RunOnMain = std::function<void(const std::function<void()>& work)>;

// Where there is no GUI thread (tests, headless runs): the caller's thread.
inline void run_inline(const std::function<void()>& work) { work(); }

}  // namespace kestrova
