/*
 * Redirects standard output at descriptor level, so output that bypasses the C stream is caught
 * too. The constructor keeps a duplicate of the old descriptor and puts a temporary file in its
 * place. text() reads that file back, and the destructor restores the duplicate.
 */
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvel::test {

// Sends this process's standard output to a file while alive; text() gives
// what was written.
class StdoutCapture {
public:
    StdoutCapture()
    {
        // Output buffered so far belongs to the old target, so it has to leave before the switch.
        std::fflush(stdout);
        saved_ = duplicate(stdout_descriptor);
        file_ = std::tmpfile();
        duplicate_onto(descriptor_of(file_), stdout_descriptor);
    }
    ~StdoutCapture()
    {
        // Flushed while the descriptor still leads to the file, or captured leftovers would reach
        // the real output.
        std::fflush(stdout);
        duplicate_onto(saved_, stdout_descriptor);
        close_descriptor(saved_);
        std::fclose(file_);
    }
    std::string text()
    {
        std::fflush(stdout);
        std::string out;
        // The redirected descriptor shares this file's position; reading to the end leaves it
        // where later output continues.
        std::rewind(file_);
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    // The C runtime's descriptors: POSIX names, and Windows' own.
    static constexpr int stdout_descriptor = 1;
#ifdef _WIN32
    static int duplicate(int fd) { return _dup(fd); }
    static int duplicate_onto(int fd, int onto) { return _dup2(fd, onto); }
    static int close_descriptor(int fd) { return _close(fd); }
    static int descriptor_of(std::FILE* file) { return _fileno(file); }
#else
    static int duplicate(int fd) { return dup(fd); }
    static int duplicate_onto(int fd, int onto) { return dup2(fd, onto); }
    static int close_descriptor(int fd) { return close(fd); }
    static int descriptor_of(std::FILE* file) { return fileno(file); }
#endif

    int saved_;
    std::FILE* file_;
};

}  // namespace quorvel::test
