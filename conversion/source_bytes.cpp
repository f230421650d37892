#include "source_bytes.h"

#include "conversion_failure.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace quorvel {
namespace {

// What is read first holds the segments before the image data of a photo
// without Exif, or with little; the longest head holds them for nearly every
// photo: a full Exif segment takes 64 kB.
constexpr std::uint64_t first_head_size = 16 * 1024;
// Holds the segments before the image data of nearly every photo: a full
// Exif segment takes 64 kB.
constexpr std::uint64_t head_size = 64 * 1024;
constexpr std::uint64_t tail_size = 4 * 1024;

std::span<const std::byte> as_bytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

#ifdef _WIN32
bool read_exactly(QFile& file, std::uint64_t offset, char* into, std::uint64_t length)
{
    return file.seek(static_cast<qint64>(offset)) &&
           file.read(into, static_cast<qint64>(length)) == static_cast<qint64>(length);
}
#else
// One call where a seek and a read would take two; the file is unbuffered,
// so Qt keeps no position of its own to go stale.
bool read_exactly(QFile& file, std::uint64_t offset, char* into, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t got = pread(file.handle(), into, static_cast<size_t>(length), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}
#endif

}  // namespace

SourceBytes::SourceBytes(QFile& file, std::uint64_t size) : file_(file), size_(size), tail_from_(size_)
{
    // room for the longest head from the start: lengthening it must not
    // move the bytes that head() has handed out
    head_.reserve(static_cast<qsizetype>(std::min(size_, head_size)));
    read_at(0, std::min(size_, first_head_size), head_);
}

bool SourceBytes::lengthen_head()
{
    const std::uint64_t had = static_cast<std::uint64_t>(head_.size());
    const std::uint64_t longest = std::min(size_, head_size);
    if (had >= longest)
        return false;
    const char* const bytes = head_.constData();
    head_.resize(static_cast<qsizetype>(longest));
    if (head_.constData() != bytes)
        throw std::logic_error("the head moved");
    if (!read_exactly(file_, had, head_.data() + had, longest - had))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    return true;
}

SourceBytes::~SourceBytes()
{
    if (mapped_)
        file_.unmap(const_cast<uchar*>(mapped_));
}

std::span<const std::byte> SourceBytes::read_at(std::uint64_t offset, std::uint64_t length, QByteArray& into)
{
    into.resize(static_cast<qsizetype>(length));
    if (length > 0 && !read_exactly(file_, offset, into.data(), length))
        throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    return as_bytes(into);
}

std::span<const std::byte> SourceBytes::head() const
{
    return as_bytes(head_);
}

std::span<const std::byte> SourceBytes::tail(std::uint64_t from)
{
    const std::uint64_t last_bytes = size_ > tail_size ? size_ - tail_size : 0;
    from = std::min(std::max(from, last_bytes), size_);
    if (size_ <= static_cast<std::uint64_t>(head_.size()))
        return head().subspan(static_cast<size_t>(from));
    if (from < tail_from_ || tail_.isEmpty()) {
        read_at(from, size_ - from, tail_);
        tail_from_ = from;
    }
    return as_bytes(tail_).subspan(static_cast<size_t>(from - tail_from_));
}

std::span<const std::byte> SourceBytes::whole()
{
    if (size_ <= head_size)
        lengthen_head();
    if (size_ <= static_cast<std::uint64_t>(head_.size()))
        return head();
    if (!mapped_) {
        // Mapped, not read: only the pages the metadata lives in are
        // touched.
        mapped_ = file_.map(0, static_cast<qint64>(size_));
        if (!mapped_)
            throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    }
    return {reinterpret_cast<const std::byte*>(mapped_), static_cast<size_t>(size_)};
}

}  // namespace quorvel
