#pragma once

#include <cstddef>

namespace quorvel {

// A worker process's pipes to the window that started it: requests come on
// its standard input, answers go out on what was its standard output. Reads
// and writes go past the C runtime, which a Windows GUI program may not have
// tied to those handles.

// Keeps the standard output handle for answers alone and points standard
// output (and the C and C++ streams on it) at the null device, so that a
// library's stray diagnostics can never be taken for an answer. Call once,
// before anything else runs.
void reserve_standard_output_for_answers();

// Fills `size` bytes from standard input; false at its end or on an error.
bool read_standard_input(void* buffer, std::size_t size);

// Writes all `size` bytes to the reserved output; false on an error.
bool write_answer(const void* buffer, std::size_t size);

}  // namespace quorvel
