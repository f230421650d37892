// The reading of a TIFF structure on blocks too short for their header:
// readers find no structure there, whatever the first bytes promise.
#include "test_files.h"
#include "tiff_date_edits.h"
#include "tiff_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(TiffReading, ABlockWithoutAWholeHeaderHoldsNoStructure)
{
    for (const std::string& block : {std::string(""), std::string("II*\0", 4), std::string("II*\0\0\0", 6),
                                     std::string("MM\0*\0\0\0", 7), std::string("IX*\0\0\0\0\0", 8)}) {
        SCOPED_TRACE(testing::PrintToString(block));
        const test::Bytes bytes = test::bytes_of(block);
        for (const TiffSetting setting : {TiffSetting::whole_file, TiffSetting::embedded_block}) {
            EXPECT_FALSE(read_tiff_as(bytes, TiffReader::exiv2, setting).has_value());
            EXPECT_FALSE(read_tiff_as(bytes, TiffReader::exiftool, setting).has_value());
        }
        EXPECT_FALSE(tiff_date_edits(bytes, "2021:02:03 04:05:06").has_value());
        EXPECT_FALSE(has_irregular_maker_note(bytes));
    }
    // a whole header whose link to IFD0 is 0 reads as a structure of no IFDs
    const std::optional<TiffReading> none =
        read_tiff_as(test::bytes_of(std::string("MM\0*\0\0\0\0", 8)), TiffReader::exiftool, TiffSetting::embedded_block);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->ifds.empty());
}

}  // namespace
}  // namespace quorvel
