#pragma once

#include "test_files.h"

#include <cstdint>

namespace quorvel::test {

// Rewrites fields of the first IFD in a JPEG's Exif block in place, to make
// blocks no camera would write. Both byte orders are handled.
class ExifIfd0Patch {
public:
    // Throws when `jpeg` has no Exif block.
    explicit ExifIfd0Patch(Bytes& jpeg);

    // The size of the TIFF structure inside the Exif segment.
    std::uint32_t block_size() const { return block_size_; }
    // Where IFD0 starts, counted from the start of the TIFF structure.
    std::uint32_t ifd0_offset() const;

    void set_next_ifd(std::uint32_t offset);
    // An entry's count and its value-or-offset field; throws when IFD0 has
    // no entry with `tag`.
    void set_count(std::uint16_t tag, std::uint32_t count);
    void set_value_field(std::uint16_t tag, std::uint32_t value);

private:
    std::uint32_t get32(std::size_t at) const;
    std::uint16_t get16(std::size_t at) const;
    void put32(std::size_t at, std::uint32_t value);
    std::size_t entry_at(std::uint16_t tag) const;

    Bytes& jpeg_;
    std::size_t tiff_start_ = 0;
    std::uint32_t block_size_ = 0;
    bool big_endian_ = false;
};

}  // namespace quorvel::test
