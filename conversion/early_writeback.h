#pragma once

#include <QFileDevice>

namespace quorvel {

// Hands what has been written to `file` (its Qt buffer flushed first) to
// the disk without waiting for it, so the disk works while this process goes
// on; the flush that follows (QSaveFile::commit) then waits for less. Where
// the platform has no such call, only the buffer is flushed. Returns false
// when the system reports a failure.
bool start_writeback(QFileDevice& file);

// Whether start_writeback hands the bytes to the disk on this platform.
#ifdef __linux__
inline constexpr bool writeback_runs_in_background = true;
#else
inline constexpr bool writeback_runs_in_background = false;
#endif

}  // namespace quorvel
