#pragma once

#include <QFile>

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel {

// What a copy takes from its source besides its bytes, read from the opened
// source in one go: its permission bits, its size and the local date of its
// last modification (see capture_date_of).
struct SourceStatus {
    QFileDevice::Permissions permissions;
    std::uint64_t size = 0;
    std::string capture_date;
};

// `opened` is `file`, open for reading. On POSIX systems the permissions are
// the file's own mode bits: Qt's permissions() adds what the user running
// may do (root may write any file), which would give the copy bits its
// source does not have. Throws ConversionFailure where they cannot be read.
SourceStatus status_of(QFile& opened, const std::filesystem::path& file);

}  // namespace quorvel
