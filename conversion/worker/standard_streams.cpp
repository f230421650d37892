/*
 * Carries whole messages over the process's standard input and output, in one version for Windows
 * handles and one for POSIX descriptors. Reserving the output first saves the original destination
 * in `answers`, then points standard output at the null device, and write_answer sends to
 * `answers`. The read and write functions loop until the full size has passed, because one system
 * call may move fewer bytes than asked.
 */
#include "standard_streams.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel {

#ifdef _WIN32

namespace {
// Not a usable handle until the reservation has run, so a write before then fails.
HANDLE answers = INVALID_HANDLE_VALUE;
}

void reserve_standard_output_for_answers()
{
    // A handle of its own: the C runtime's stdout may sit on the very same
    // handle, and reopening stdout below closes it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &answers, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        answers = output;
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    // The process's standard handle and the C stream are redirected separately, as a library may
    // ask GetStdHandle for the one or print through the other.
    if (null_device != INVALID_HANDLE_VALUE)
        SetStdHandle(STD_OUTPUT_HANDLE, null_device);
    FILE* reopened = nullptr;
    freopen_s(&reopened, "NUL", "w", stdout);
}

bool read_standard_input(void* buffer, std::size_t size)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        DWORD got = 0;
        // A pipe hands over what has arrived, so a four-byte header may come as 1 byte and then 3.
        // Input that ends halfway also gives false, with the buffer partly filled.
        if (!ReadFile(input, bytes, static_cast<DWORD>(size), &got, nullptr) || got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool write_answer(const void* buffer, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(answers, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

#else

namespace {
int answers = STDOUT_FILENO;
}

void reserve_standard_output_for_answers()
{
    // Text still buffered goes to the original output now; flushed after dup2, it would end in the
    // null device.
    std::fflush(stdout);
    // A number of 3 or more stays clear of the standard descriptors, and close-on-exec keeps a
    // child program from holding the answer pipe open.
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept < 0 || null_device < 0)
        return;  // answers stay on standard output itself
    // Set before dup2 closes the original descriptor 1: from there on only the duplicate leads to
    // the pipe.
    answers = kept;
    ::dup2(null_device, STDOUT_FILENO);
    ::close(null_device);
}

bool read_standard_input(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        // A signal came before any byte did; nothing was lost, so the read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_answer(const void* buffer, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t written = ::write(answers, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif

}  // namespace quorvel
