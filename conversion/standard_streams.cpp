/*
 * Moves blocks of an exact size over the process's standard handles, with one pair of functions
 * for Windows and one for POSIX. The system may transfer less than asked, so each function loops,
 * moving its pointer on and shrinking the remainder until nothing is left. A size of zero succeeds
 * without a system call.
 */
#include "standard_streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace quorvel {

#ifdef _WIN32

bool read_standard_input(void* buffer, std::size_t size)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    auto* bytes = static_cast<char*>(buffer);
    // A request for 8 bytes may be met by 3 and then 5. If input ends after the 3, the result is
    // false and the buffer is partly filled.
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(input, bytes, static_cast<DWORD>(size), &got, nullptr) || got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool write_standard_output(const void* buffer, std::size_t size)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

#else

bool read_standard_input(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        // A signal that arrives before any byte is transferred is no failure, so the same read is
        // tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_standard_output(const void* buffer, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // After a failure, part of the block may already have gone out; the caller is not told how
        // much.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif

}  // namespace quorvel
