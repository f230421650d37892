#pragma once

#include <functional>
#include <sys/types.h>

namespace quorvel::test {

// How a forked child ended.
struct ChildEnd {
    bool exited = false;  // ended by _exit, not by a signal
    int code = 0;         // 0: the work returned, 1: it threw
    int signal = 0;       // the signal that ended it, when not exited
};

// Runs `work` in a forked child. The child leaves through _exit, so nothing
// of the test framework runs twice.
pid_t start_child(const std::function<void()>& work);
ChildEnd wait_for_child(pid_t child);
ChildEnd run_in_child(const std::function<void()>& work);

}  // namespace quorvel::test
