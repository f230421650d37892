#pragma once

// The one place where exiv2 0.27 and 0.28 differ for us: the owning pointers
// of images and I/O objects (std::auto_ptr in 0.27), and the integer type of
// byte counts, and reading an entry's value as an integer.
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
#else
using ImagePtr = Exiv2::Image::AutoPtr;
using IoPtr = Exiv2::BasicIo::AutoPtr;
using Exiv2Size = long;
inline std::int64_t integer_of(const Exiv2::Metadatum& entry, size_t i)
{
    return entry.toLong(static_cast<long>(i));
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

// exiv2 0.27 reads HEIF and AVIF only once asked to.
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
