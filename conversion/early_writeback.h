#pragma once

#include <QFileDevice>

namespace quorvel {

// Hands what has been written to `file` (its Qt buffer flushed first) to
// the disk without waiting for it, so the disk works while this process goes
// on; the flush that follows (QSaveFile::commit) then waits for less. Where
// the platform has no such call, only the buffer is flushed. Returns false
// when the system reports a failure.
bool start_writeback(QFileDevice& file);

}  // namespace quorvel
