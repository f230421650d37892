#pragma once

// The one place where exiv2 0.27 and 0.28 differ for us: the owning pointer
// returned by ImageFactory::open and the integer type of byte counts.
#include <exiv2/exiv2.hpp>

namespace quorvel {

#if EXIV2_TEST_VERSION(0, 28, 0)
using ImagePtr = Exiv2::Image::UniquePtr;
using Exiv2Size = size_t;
#else
using ImagePtr = Exiv2::Image::AutoPtr;
using Exiv2Size = long;
#endif

}  // namespace quorvel
