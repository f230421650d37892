// The Photoshop editor refuses image resources readers walk differently.
#include "byte_edits.h"
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "heif_layout.h"
#include "test_files.h"
#include "tiff_date_edits.h"
#include "tiny_images.h"
#include "tiny_png_webp_tiff.h"
#include "tiff_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::Bytes;

const std::string date = "2021:02:03 04:05:06";
using test::old_date;
using test::Entry;
using test::Tiff;
using namespace test;

TEST(DateEditorPhotoshop, RefusesResourcesThatReadersWalkDifferently)
{
    const std::filesystem::path found =
        std::filesystem::path(QUORVEL_REGRESSIONS_DIR) / "psd_exif_added_behind_a_block_exiv2_stops_at.psd";
    try {
        exif_date_edits(test::read_bytes(found), ImageType::photoshop, date);
        ADD_FAILURE() << "edited or left to exiv2";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
    }
}

}  // namespace
}  // namespace quorvel
