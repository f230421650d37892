#pragma once

#include <QFileDevice>
#include <cstdint>

namespace quorvel {

// Appends `length` bytes of `from`, starting at `offset`, to the end of what
// has been written to `to`. Where the platform can, the kernel moves the
// bytes (copy_file_range) and they never pass through this process. Throws
// when fewer bytes than asked could be copied.
void append_file_range(QFileDevice& from, std::int64_t offset, std::int64_t length, QFileDevice& to);

}  // namespace quorvel
