#include "capture_date.h"

#include "path_text.h"

#include <chrono>
#include <climits>
#include <ctime>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvel {
namespace {

constexpr const char* exif_date_form = "%Y:%m:%d %H:%M:%S";

std::string exif_text(const std::tm& local)
{
    char text[64];
    const size_t n = std::strftime(text, sizeof text, exif_date_form, &local);
    if (n != 19)
        throw std::runtime_error("local date does not fit the Exif date form");
    return std::string(text, n);
}

#ifdef _WIN32

// Windows' own time zone, with the daylight-saving rule of the year in
// question. The C runtime's localtime is no use here: it applies this year's
// rule to every year, and it reads a TZ variable only in its own "JST-9"
// form, taking "Asia/Tokyo" for UTC.
constexpr long long seconds_from_1601_to_1970 = 11644473600LL;
constexpr long long ticks_per_second = 10'000'000LL;  // FILETIME counts 100 ns

std::tm local_calendar_time(long long seconds_since_epoch)
{
    const long long since_1601 = seconds_since_epoch + seconds_from_1601_to_1970;
    if (since_1601 < 0 || since_1601 > LLONG_MAX / ticks_per_second)
        throw std::runtime_error("time cannot be turned into a local date");
    const auto ticks = static_cast<unsigned long long>(since_1601 * ticks_per_second);
    FILETIME utc_file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};

    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    TIME_ZONE_INFORMATION zone{};
    if (!FileTimeToSystemTime(&utc_file_time, &utc) || !GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
        throw std::runtime_error("time cannot be turned into a local date");

    std::tm calendar{};
    calendar.tm_year = local.wYear - 1900;
    calendar.tm_mon = local.wMonth - 1;
    calendar.tm_mday = local.wDay;
    calendar.tm_hour = local.wHour;
    calendar.tm_min = local.wMinute;
    calendar.tm_sec = local.wSecond;
    calendar.tm_wday = local.wDayOfWeek;
    return calendar;
}

#else

std::tm local_calendar_time(long long seconds_since_epoch)
{
    const std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
    std::tm local{};
    // picks up a time-zone change made while the program runs
    tzset();
    if (localtime_r(&t, &local) == nullptr)
        throw std::runtime_error("time cannot be turned into a local date");
    return local;
}

#endif

}  // namespace

std::string exif_local_date_time(long long seconds_since_epoch)
{
    return exif_text(local_calendar_time(seconds_since_epoch));
}

#ifdef _WIN32

// Read from the file system itself: the C++ library's last_write_time goes
// through the C runtime's stat, which knows whole seconds only and gives
// 1970-01-01 for anything older.
std::string capture_date_of(const std::filesystem::path& file)
{
    // opening the file follows a link to the photo it points at
    const HANDLE opened = CreateFileW(long_path_form(file).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        throw std::runtime_error("the file's time cannot be read");
    FILETIME written{};
    const bool read = GetFileTime(opened, nullptr, nullptr, &written) != FALSE;
    CloseHandle(opened);
    if (!read)
        throw std::runtime_error("the file's time cannot be read");
    const auto ticks =
        static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    // whole seconds since 1601 are never negative, so the division floors
    return exif_local_date_time(ticks / ticks_per_second - seconds_from_1601_to_1970);
}

#else

std::string capture_date_of(const std::filesystem::path& file)
{
    const auto written = std::filesystem::last_write_time(file);
    const auto system_time = std::chrono::file_clock::to_sys(written);
    // floor, not a cast: a time before 1970 must not round towards the epoch
    const auto seconds = std::chrono::floor<std::chrono::seconds>(system_time);
    return exif_local_date_time(seconds.time_since_epoch().count());
}

#endif

}  // namespace quorvel
