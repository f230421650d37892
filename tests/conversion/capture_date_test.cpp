#include "capture_date.h"
#include "temp_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct LocalTimeCase {
    const char* tz;
    long long seconds;
    const char* expected;
};

TEST(ExifLocalDateTime, RendersLocalTimeUnderEachZone)
{
    const LocalTimeCase cases[] = {
        {"UTC", 0, "1970:01:01 00:00:00"},
        // nine hours ahead of UTC: 00:30 UTC is 09:30 the same day
        {"Asia/Tokyo", 1710030600, "2024:03:10 09:30:00"},
        // the daylight-saving rule in force at that instant, not today's
        {"America/New_York", 1720571400, "2024:07:09 20:30:00"},
        {"America/New_York", 1704846600, "2024:01:09 19:30:00"},
        // 2006's rule: summer time began on 2 April, not on 12 March as today
        {"America/New_York", 1142856000, "2006:03:20 07:00:00"},
        {"UTC", -1, "1969:12:31 23:59:59"},
        {"Asia/Tokyo", 4102444799, "2100:01:01 08:59:59"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
        if (!test::use_time_zone(c.tz))
            continue;
        EXPECT_EQ(exif_local_date_time(c.seconds), c.expected);
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "none of the zones is the machine's";
    RecordProperty("rows checked", checked);
}

struct FileTimeCase {
    const char* tz;
    long long seconds;
    long nanoseconds;
    const char* expected;
};

TEST(CaptureDateOf, DropsTheFractionOfTheFilesModificationTime)
{
    const FileTimeCase cases[] = {
        {"Asia/Tokyo", 1563075296, 999'999'999, "2019:07:14 12:34:56"},
        {"Asia/Tokyo", 1710030600, 0, "2024:03:10 09:30:00"},
        // before 1970 the fraction is still dropped downwards, not towards the epoch
        {"UTC", -1, 500'000'000, "1969:12:31 23:59:59"},
    };
    test::TempDir dir;
    const auto file = dir / "photo.jpg";
    test::write_bytes(file, test::bytes_of("x"));
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
        if (!test::use_time_zone(c.tz))
            continue;
        test::set_mtime(file, c.seconds, c.nanoseconds);
        EXPECT_EQ(capture_date_of(file), c.expected);
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "none of the zones is the machine's";
    RecordProperty("rows checked", checked);
}

}  // namespace
}  // namespace quorvel
