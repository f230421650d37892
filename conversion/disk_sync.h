#pragma once

#include <QFileDevice>

namespace quorvel {

// Waits until what has been written to `file` (its Qt buffer flushed
// first) is on the disk. Returns false when the system reports a failure.
bool sync_to_disk(QFileDevice& file);

}  // namespace quorvel
