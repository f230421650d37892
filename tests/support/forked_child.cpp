/*
 * Runs work in a forked process and carries its outcome back through the exit status. start_child
 * encodes a thrown exception as threw_status plus the cause, and wait_for_child decodes it, so
 * both must agree on that offset. A child from start_child has to be waited for once to learn how
 * it ended.
 */
#include "forked_child.h"

#include "failure_cause_of.h"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

// A child that threw ends with this status plus the cause's value.
constexpr int threw_status = 16;

}  // namespace

pid_t start_child(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        try {
            work();
        } catch (...) {
            _exit(threw_status + static_cast<int>(cause_of_current_exception()));
        }
        _exit(0);
    }
    return child;
}

ChildEnd wait_for_child(pid_t child)
{
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so that case tries again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("the child was lost");
    }
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : 0;
    // Status 18 becomes failure 2 with code 1; lower codes pass through unchanged.
    if (end.code >= threw_status) {
        end.failure = static_cast<FailureCause>(end.code - threw_status);
        end.code = 1;
    }
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

ChildEnd run_in_child(const std::function<void()>& work)
{
    return wait_for_child(start_child(work));
}

std::optional<FailureCause> failure_without_root(void (*work)(const std::filesystem::path&),
                                                 const std::filesystem::path& argument)
{
    const ChildEnd end = run_in_child([&] {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 3 is below threw_status, so it cannot be mistaken for a cause.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        work(argument);
    });
    if (!end.exited || end.code == 3)
        throw std::runtime_error("the unprivileged child did not run");
    return end.failure;
}

}  // namespace quorvel::test
