#include "source_bytes.h"

#include "conversion_failure.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel {
namespace {

// Holds the segments before the image data of nearly every photo: a full
// Exif segment takes 64 kB.
constexpr std::uint64_t head_size = 64 * 1024;
constexpr std::uint64_t tail_size = 4 * 1024;

std::span<const std::byte> as_bytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

}  // namespace

SourceBytes::SourceBytes(QFile& file)
    : file_(file), size_(static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0))), tail_from_(size_)
{
    read_at(0, std::min(size_, head_size), head_);
}

SourceBytes::~SourceBytes()
{
    if (mapped_)
        file_.unmap(const_cast<uchar*>(mapped_));
}

std::span<const std::byte> SourceBytes::read_at(std::uint64_t offset, std::uint64_t length, QByteArray& into)
{
    into.resize(static_cast<qsizetype>(length));
    if (length > 0 && (!file_.seek(static_cast<qint64>(offset)) ||
                       file_.read(into.data(), static_cast<qint64>(length)) != static_cast<qint64>(length)))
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
