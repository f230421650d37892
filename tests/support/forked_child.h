#pragma once

#include "conversion_failure.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace quorvel::test {

// How a forked child ended.
struct ChildEnd {
    bool exited = false;  // ended by _exit, not by a signal
    int code = 0;         // 0: the work returned, 1: it threw
    int signal = 0;       // the signal that ended it, when not exited
    std::optional<FailureCause> failure;  // when it threw: the cause of what it threw
};

// Runs `work` in a forked child. The child leaves through _exit, so nothing
// of the test framework runs twice.
pid_t start_child(const std::function<void()>& work);
ChildEnd wait_for_child(pid_t child);
ChildEnd run_in_child(const std::function<void()>& work);

// Runs `work(argument)` in a child that has given up root's right to write
// anywhere (it runs as the user "nobody"): the cause of what it threw,
// nothing when it returned.
std::optional<FailureCause> failure_without_root(void (*work)(const std::filesystem::path&),
                                                 const std::filesystem::path& argument);

}  // namespace quorvel::test
