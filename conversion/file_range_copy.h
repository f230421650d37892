#pragma once

#include <QFileDevice>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// Appends `length` bytes of `from`, starting at `offset`, to the end of what
// has been written to `to`. Where the platform can, the kernel moves the
// bytes (copy_file_range) and they never pass through this process. Throws
// when fewer bytes than asked could be copied.
void append_file_range(QFileDevice& from, std::int64_t offset, std::int64_t length, QFileDevice& to);

// Reads back `length` bytes at `offset` of a file open for writing whose
// buffer has been flushed (a QSaveFile's temporary file is open for reading
// too), without moving its position. Throws when they cannot be read.
std::vector<std::byte> read_written(QFileDevice& file, std::int64_t offset, std::int64_t length);

}  // namespace quorvel
