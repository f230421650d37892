/*
 * Runs a function in a forked child and brings its text back through a pipe. The child writes the
 * text and leaves with code 0 or 1; the parent reads until the pipe closes, then waits for the
 * exit status, and throws unless that is a normal exit with 0.
 */
#include "child_process.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::bench {
namespace {

bool write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string run_in_child(const std::function<std::string()>& work)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("cannot create a pipe");
    // the child must not print again what is still buffered here
    std::cout.flush();
    std::fflush(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        ::close(pipe_fds[0]);
        int code = 0;
        try {
            code = write_all(pipe_fds[1], work()) ? 0 : 1;
        } catch (const std::exception& e) {
            std::cerr << "quorvel-bench: " << e.what() << '\n';
            code = 1;
        }
        // _exit skips the flush that a normal exit does, so buffered output has to go out here.
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(code);
    }

    ::close(pipe_fds[1]);
    // Reading comes before waitpid: a child with more text than the pipe holds blocks until it is
    // read, so waiting first could hang both. The end is seen only because this process closed its
    // own write end above.
    const std::string text = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child process failed");
    return text;
}

}  // namespace quorvel::bench
