#include "capture_date.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace quorvel {

std::string exif_local_date_time(long long seconds_since_epoch)
{
    const std::time_t t = static_cast<std::time_t>(seconds_since_epoch);
    std::tm local{};
    // picks up a time-zone change made while the program runs
#ifdef _WIN32
    _tzset();
    if (localtime_s(&local, &t) != 0)
        throw std::runtime_error("time cannot be turned into a local date");
#else
    tzset();
    if (localtime_r(&t, &local) == nullptr)
        throw std::runtime_error("time cannot be turned into a local date");
#endif
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    if (n != 19)
        throw std::runtime_error("local date does not fit the Exif date form");
    return std::string(text, n);
}

std::string capture_date_of(const std::filesystem::path& file)
{
    const auto written = std::filesystem::last_write_time(file);
    const auto system_time = std::chrono::file_clock::to_sys(written);
    // floor, not a cast: a time before 1970 must not round towards the epoch
    const auto seconds = std::chrono::floor<std::chrono::seconds>(system_time);
    return exif_local_date_time(seconds.time_since_epoch().count());
}

}  // namespace quorvel
