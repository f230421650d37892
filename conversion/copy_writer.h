#pragma once

#include "byte_edits.h"

#include <QFile>
#include <QSaveFile>
#include <cstdint>
#include <filesystem>
#include <span>

namespace quorvel {

// Writes one converted copy into an unnamed file (Linux) or a temporary
// file beside its name (see temporary_copy_name.h), which takes the copy's
// name only in commit(). Dropped before that, it leaves nothing behind and
// an earlier copy untouched. Every step throws a ConversionFailure with the
// cause the system gave.
class CopyWriter {
public:
    // Refuses where the copy's name is held by something a plain copy would
    // not replace: a folder, a link, a read-only earlier copy.
    CopyWriter(const std::filesystem::path& copy_path, QFileDevice::Permissions permissions);
    ~CopyWriter();
    CopyWriter(const CopyWriter&) = delete;
    CopyWriter& operator=(const CopyWriter&) = delete;

    void write(std::span<const std::byte> bytes);

    // Writes the source, of `size` bytes, with the edits made: the edits and
    // short stretches within `in_memory` (the source's first bytes) from
    // memory, other stretches by the kernel, then reads back what went
    // through memory.
    void write_edited(QFile& source, std::uint64_t size, std::span<const std::byte> in_memory, const ByteEdits& edits);

    // Hands what is written so far to the disk, which takes it while this
    // process goes on.
    void start_writeback();

    // Flushes the copy to disk and gives it its name.
    void commit();

private:
#ifdef __linux__
    QSaveFile out_;
#else
    void open_temporary_file();

    QFile out_;
    std::filesystem::path copy_path_;
    // given to the copy in commit(), so that a temporary file left behind
    // can be removed whatever the source's
    QFileDevice::Permissions permissions_;
    bool committed_ = false;
#endif
};

}  // namespace quorvel
