#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace quorvel {

// Where a JPEG's entropy-coded image data starts: the offset of its first
// start-of-scan marker. exiv2 reads and rewrites only the segments before it
// and copies everything from that marker on unchanged.
struct JpegSegment {
    unsigned marker;       // 0xE1 for APP1, ...
    std::uint64_t offset;  // of the marker's 0xFF
    std::uint64_t size;    // the marker, the length field and the payload; 2 for a marker without length
    std::uint64_t payload() const { return offset + 4; }
    std::uint64_t end() const { return offset + size; }
};
struct StartOfScan {
    std::uint64_t offset;
    std::vector<JpegSegment> segments;  // every segment before it, in order
    // Each marker one that every reader gives a length field, or one that
    // every reader passes over without one (0xFF00, TEM, RSTn). Otherwise
    // readers part ways: exiv2 skips bytes up to the next 0xFF where
    // exiftool reads a length, or the other way round. Stray bytes before a
    // marker are skipped alike by both.
    bool plain = true;
};
// The bytes seen so far end before the start-of-scan marker.
struct NeedMoreBytes {};
// Not a JPEG, an end-of-image before any scan, or a length below its own
// size: left to exiv2's own reading of the whole file.
struct UnusualLayout {};

using JpegScan = std::variant<StartOfScan, NeedMoreBytes, UnusualLayout>;

// Walks the segments of a JPEG whose first bytes are `head` the way exiv2
// reads them: bytes up to the next 0xFF skipped, any number of 0xFF before a
// marker, a length field only after the markers exiv2 knows to have one
// (start-of-frame, APPn, DHT, DQT, DRI, COM).
JpegScan find_start_of_scan(std::span<const std::byte> head);

// Whether `tail` (the end of the file) holds an end-of-image marker, the sign
// that the image data was not cut short.
bool holds_end_of_image(std::span<const std::byte> tail);

}  // namespace quorvel
