#pragma once

#include <QFile>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// The bytes of a source file that a conversion looks at. Most of a photo is
// never read here: the kernel copies it. Its first bytes (where a JPEG keeps
// its metadata: a few kilobytes, read further up to 64 kB where its segments
// need them) and its last ones (where the end-of-image marker is) are read
// into memory; the whole file is mapped only when a format needs it, because
// mapping and unmapping a small file costs more than reading it. Throws when
// the file cannot be read.
class SourceBytes {
public:
    // `size` is the file's, as it was opened.
    SourceBytes(QFile& file, std::uint64_t size);
    ~SourceBytes();
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;

    std::uint64_t size() const { return size_; }
    // The first bytes, the whole file where it is short.
    std::span<const std::byte> head() const;
    // Reads the head on to its longest (64 kB, or the whole file where it is
    // shorter); false where it was that long already.
    bool lengthen_head();
    // The last bytes at or after `from`, at most a few kilobytes of them.
    std::span<const std::byte> tail(std::uint64_t from);
    std::span<const std::byte> whole();

private:
    std::span<const std::byte> read_at(std::uint64_t offset, std::uint64_t length, QByteArray& into);

    QFile& file_;
    std::uint64_t size_;
    QByteArray head_;
    QByteArray tail_;
    // where the bytes in tail_ start: read once for every later tail()
    // at or after it
    std::uint64_t tail_from_;
    const uchar* mapped_ = nullptr;
};

}  // namespace quorvel
