#pragma once

#include <cstdint>

namespace quorvel::bench {

// The most memory this process has held resident so far, in bytes (VmHWM,
// or getrusage's ru_maxrss where /proc is missing).
std::uint64_t peak_resident_bytes();

// The most memory any of its ended child processes held resident, in bytes.
std::uint64_t peak_resident_bytes_of_children();

}  // namespace quorvel::bench
