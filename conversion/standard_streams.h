#pragma once

#include <cstddef>

namespace quorvel {

// Unbuffered reads and writes on the process's own standard input and output
// handles, which a worker process shares with the window that started it.
// They go past the C runtime, which a Windows GUI program may not have tied
// to those handles.

// Fills `size` bytes; false at the end of input or on an error.
bool read_standard_input(void* buffer, std::size_t size);

// Writes all `size` bytes; false on an error.
bool write_standard_output(const void* buffer, std::size_t size);

}  // namespace quorvel
