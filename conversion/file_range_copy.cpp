#include "file_range_copy.h"

#include "conversion_failure.h"
#include "failure_cause_of.h"

#include <QByteArray>

#ifdef __linux__
#include <cerrno>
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
        chunk = from.read(std::min(length, chunk_size));
        if (chunk.isEmpty())
            throw ConversionFailure(FailureCause::unreadable, "source ended early");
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
    if (!to.flush())
        throw write_failure("copy cannot be written");
    loff_t in = offset;
    loff_t out = to.pos();
    const loff_t out_start = out;
    while (length > 0) {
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
    append_by_reading(from, offset, length, to);
}

}  // namespace quorvel
