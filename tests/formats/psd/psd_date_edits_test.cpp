// The Photoshop editor refuses image resources readers walk differently.
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorvel {
namespace {

const std::string date = "2021:02:03 04:05:06";

TEST(DateEditorPhotoshop, RefusesResourcesThatReadersWalkDifferently)
{
    // The sample is read from disk, so the build has to define QUORVEL_REGRESSIONS_DIR.
    const std::filesystem::path found =
        std::filesystem::path(QUORVEL_REGRESSIONS_DIR) / "psd_exif_added_behind_a_block_exiv2_stops_at.psd";
    try {
        // Only a throw passes: edits and an empty optional, which leaves the file to exiv2, both
        // run on to the failure below.
        exif_date_edits(test::read_bytes(found), ImageType::photoshop, date);
        ADD_FAILURE() << "edited or left to exiv2";
    } catch (const ConversionFailure& failure) {
        // A refusal for another cause, such as not_writable_kind, fails too.
        EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
    }
}

}  // namespace
}  // namespace quorvel
