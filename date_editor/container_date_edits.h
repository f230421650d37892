#pragma once

// The editor of each container, behind exif_date_edits.
#include "block_edits.h"
#include "photo_edits.h"
#include "tiff_date_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel {


}  // namespace quorvel
