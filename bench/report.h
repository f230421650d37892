#pragma once

#include <cstdint>
#include <string>

namespace quorvel::bench {

struct PhotoSet;
struct RoundTimes;
struct SetMeasurement;

// The targets on the two-core reference machine.
inline constexpr double ratio_target = 1.10;
std::uint64_t memory_target_bytes(const PhotoSet& set);

bool ratio_met(const SetMeasurement& measurement);
bool memory_met(const PhotoSet& set, const SetMeasurement& measurement);

std::string targets_line();
std::string set_heading(const PhotoSet& set);
std::string round_line(int round, const RoundTimes& times);
// Medians, throughput and each target with whether it is met.
std::string set_figures(const PhotoSet& set, const SetMeasurement& measurement);
// "photos: 200 files, 612 MB/s, ratio 1.09 to the floor, peak 31 MiB"
std::string summary_line(const PhotoSet& set, const SetMeasurement& measurement);

}  // namespace quorvel::bench
