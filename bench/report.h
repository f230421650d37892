#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::bench {

struct PhotoSet;
struct RoundTimes;
struct SetMeasurement;

// The targets on the reference machine: the same time target on each of
// the generated sets; a folder of the user's own is measured without one.
inline constexpr double set_ratio_target = 1.05;
std::optional<double> ratio_target(const PhotoSet& set);
std::uint64_t memory_target_bytes(const PhotoSet& set);

bool ratio_met(const PhotoSet& set, const SetMeasurement& measurement);
bool memory_met(const PhotoSet& set, const SetMeasurement& measurement);

std::string targets_line();
std::string set_heading(const PhotoSet& set);
std::string round_line(int round, const RoundTimes& times);
// Medians of both floors and the conversion, throughput, the spread of the
// rounds, the machine's load and each target with whether it is met.
std::string set_figures(const PhotoSet& set, const SetMeasurement& measurement);
// "photos: 200 files, 612 MB/s, ratio 1.04 to the floor (0.80 to the serial
// floor), peak 31 MiB, load average 1.20"
std::string summary_line(const PhotoSet& set, const SetMeasurement& measurement);

}  // namespace quorvel::bench
