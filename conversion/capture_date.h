#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

// The Exif date-time text ("YYYY:MM:DD HH:MM:SS") of a file's last
// modification, in the machine's local time zone, with the fraction of the
// second dropped.
std::string capture_date_of(const std::filesystem::path& file);

// The same rendering for a point in time, counted in seconds since the epoch
// (negative before 1970).
std::string exif_local_date_time(long long seconds_since_epoch);

}  // namespace quorvel
