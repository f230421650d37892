#pragma once

// The one place where exiv2 0.27 and 0.28 differ for us: the owning pointers
// of images and I/O objects (std::auto_ptr in 0.27), the integer type of
// byte counts (long, or uint32_t for an Exif block, in 0.27; size_t in 0.28),
// reading an entry's value as an integer (toLong, toInt64), and laying out an
// Exif block (0.28 drops from the entries it is given what it leaves out).
// The rest of exiv2's interface that we use reads the same in both; its
// exception is Exiv2::Error in both, whose code() is an int in 0.27 and an
// enum class in 0.28, so codes are compared as numbers.
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

#if EXIV2_TEST_VERSION(0, 28, 0)
using ImagePtr = Exiv2::Image::UniquePtr;
using IoPtr = Exiv2::BasicIo::UniquePtr;
using Exiv2Size = size_t;
inline std::int64_t integer_of(const Exiv2::Metadatum& entry, size_t i)
{
    return entry.toInt64(i);
}
inline void encode_exif(Exiv2::Blob& block, Exiv2::ByteOrder order, const Exiv2::ExifData& entries)
{
    Exiv2::ExifData scratch = entries;
    Exiv2::ExifParser::encode(block, order, scratch);
}
inline Exiv2::ByteOrder decode_exif(Exiv2::ExifData& entries, const Exiv2::byte* block, size_t size)
{
    return Exiv2::ExifParser::decode(entries, block, size);
}
#else
using ImagePtr = Exiv2::Image::AutoPtr;
using IoPtr = Exiv2::BasicIo::AutoPtr;
using Exiv2Size = long;
inline std::int64_t integer_of(const Exiv2::Metadatum& entry, size_t i)
{
    return entry.toLong(static_cast<long>(i));
}
inline void encode_exif(Exiv2::Blob& block, Exiv2::ByteOrder order, const Exiv2::ExifData& entries)
{
    Exiv2::ExifParser::encode(block, order, entries);
}
inline Exiv2::ByteOrder decode_exif(Exiv2::ExifData& entries, const Exiv2::byte* block, size_t size)
{
    return Exiv2::ExifParser::decode(entries, block, static_cast<std::uint32_t>(size));
}
#endif

// exiv2's image factory, handing its result over as a std::unique_ptr.
inline std::unique_ptr<Exiv2::Image> open_exiv2_image(const Exiv2::byte* data, size_t size)
{
    ImagePtr img = Exiv2::ImageFactory::open(data, static_cast<Exiv2Size>(size));
    return std::unique_ptr<Exiv2::Image>(img.release());
}

inline std::unique_ptr<Exiv2::Image> open_exiv2_image(std::unique_ptr<Exiv2::BasicIo> io)
{
    ImagePtr img = Exiv2::ImageFactory::open(IoPtr(io.release()));
    return std::unique_ptr<Exiv2::Image>(img.release());
}

// exiv2 0.27 and the first 0.28 releases read HEIF and AVIF only once asked
// to; later ones always do, and newer headers mark the call deprecated.
inline void enable_heif_reading()
{
#ifdef EXV_ENABLE_BMFF
    static const bool enabled = Exiv2::enableBMFF(true) || true;
    (void)enabled;
#endif
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace quorvel
