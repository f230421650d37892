#pragma once

#include "test_files.h"

namespace quorvel::test {

// A complete 16 x 16 JPEG with no metadata (301 bytes), for cases that need a
// real image without the camera photos.
Bytes tiny_jpeg();

}  // namespace quorvel::test
