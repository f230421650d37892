/*
 * Reads the kernel's high-water marks of resident memory and turns them from KiB into bytes: for
 * this process from /proc, with getrusage as the fallback, and for ended child processes from
 * getrusage alone.
 */
#include "process_memory.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace quorvel::bench {

std::uint64_t peak_resident_bytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            // The label is six characters long; extraction then skips the padding before the
            // number.
            std::istringstream fields(line.substr(6));
            std::uint64_t kib = 0;
            if (fields >> kib)
                return kib * 1024;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

std::uint64_t peak_resident_bytes_of_children()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace quorvel::bench
