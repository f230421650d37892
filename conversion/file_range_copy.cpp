/*
 * Copies a byte range to the current position of another open file, and reads ranges back by
 * offset. On Linux the kernel copy is tried first, and the loop through user space takes over only
 * if the kernel refused before moving a byte; on other platforms that loop does all the work. A
 * source that runs out and a failed write throw different causes.
 */
#include "file_range_copy.h"

#include "conversion_failure.h"
#include "failure_cause_of.h"

#include <QByteArray>

#ifdef __linux__
#include <cerrno>
#endif
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quorvel {
namespace {

constexpr std::int64_t chunk_size = 1 << 20;

void append_by_reading(QFileDevice& from, std::int64_t offset, std::int64_t length, QFileDevice& to)
{
    if (!from.seek(offset))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    QByteArray chunk;
    while (length > 0) {
        // A read may bring less than asked, so the count goes down by what really came. A range of
        // 2.5 MiB takes at least three rounds, the last asking for half a MiB.
        chunk = from.read(std::min(length, chunk_size));
        if (chunk.isEmpty())
            throw ConversionFailure(FailureCause::unreadable, "source ended early");
        // Clears what earlier calls left behind, so that an error found after the write belongs to
        // the write.
        clear_system_error();
        if (to.write(chunk) != chunk.size())
            throw write_failure("copy cannot be written");
        length -= chunk.size();
    }
}

}  // namespace

void append_file_range(QFileDevice& from, std::int64_t offset, std::int64_t length, QFileDevice& to)
{
#ifdef __linux__
    clear_system_error();
    // The kernel writes past Qt's buffer. Bytes still waiting there would reach the file later and
    // out of order.
    if (!to.flush())
        throw write_failure("copy cannot be written");
    loff_t in = offset;
    loff_t out = to.pos();
    const loff_t out_start = out;
    while (length > 0) {
        // The offsets go in by pointer, so the kernel advances them and leaves both descriptors'
        // own positions alone. It may move less than asked, hence the loop.
        const ssize_t moved = ::copy_file_range(from.handle(), &in, to.handle(), &out,
                                                static_cast<size_t>(std::min(length, std::int64_t{1} << 30)), 0);
        if (moved > 0) {
            length -= moved;
            continue;
        }
        if (moved == 0)
            throw ConversionFailure(FailureCause::unreadable, "source ended early");
        if (errno == EINTR)
            continue;
        // Kernels and file systems that cannot copy between these two files:
        // carry on through user space from where the kernel stopped.
        if ((errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) && out == out_start)
            break;
        throw write_failure("copy cannot be written");
    }
    if (length == 0) {
        // keep Qt's idea of the position in step with what the kernel wrote
        if (!to.seek(out))
            throw ConversionFailure(FailureCause::general, "copy cannot be written");
        return;
    }
#endif
    // On Linux this is reached only with nothing moved, so offset and length still describe the
    // full range and no byte is written twice.
    append_by_reading(from, offset, length, to);
}

std::vector<std::byte> read_written(QFileDevice& file, std::int64_t offset, std::int64_t length)
{
    std::vector<std::byte> bytes(static_cast<size_t>(length));
    std::int64_t done = 0;
    while (done < length) {
        const auto want = static_cast<size_t>(std::min<std::int64_t>(length - done, std::int64_t{1} << 30));
#ifdef _WIN32
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
        OVERLAPPED at{};
        // The 64-bit offset is split into halves: 5 GiB, 0x140000000, gives 0x40000000 here and 1
        // in OffsetHigh.
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (handle == INVALID_HANDLE_VALUE ||
            !ReadFile(handle, bytes.data() + done, static_cast<DWORD>(want), &got, &at) || got == 0)
            throw ConversionFailure(FailureCause::general, "copy cannot be read back");
#else
        const ssize_t got = ::pread(file.handle(), bytes.data() + done, want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before `length` bytes were read, which counts as a failure and
        // not as a short result.
        if (got <= 0)
            throw ConversionFailure(FailureCause::general, "copy cannot be read back");
#endif
        done += static_cast<std::int64_t>(got);
    }
    return bytes;
}

}  // namespace quorvel
