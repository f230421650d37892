/*
 * Turns measurements into the text the bench prints and decides whether the targets are met. The
 * verdicts come from ratio_met and memory_met, which run_benchmark also uses for the exit code, so
 * the printed word and the code agree. Everything is computed from the PhotoSet and SetMeasurement
 * passed in, except the load average, which is read from the system at each call.
 */
#include "report.h"

#include "photo_set.h"
#include "set_measurement.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace quorvel::bench {
namespace {

// File sizes and throughput are given in decimal megabytes, resident memory in binary ones.
constexpr double mb = 1e6;
constexpr double mib = 1024.0 * 1024.0;
// The "40 MB" in targets_line and set_figures is written out by hand and has to change along with
// this.
constexpr std::uint64_t memory_allowance = 40'000'000;

// Takes printf arguments, so strings must be passed with c_str(). Text beyond 511 characters is
// cut off, which a longer pattern has to allow for.
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

double mb_per_second(const PhotoSet& set, double seconds)
{
    // The bytes are those of the source photos, for the floors as well: 900,000,000 bytes in 1.5 s
    // give 600 MB/s.
    return static_cast<double>(set.total_bytes) / mb / seconds;
}

// The machine's load average over the last minute: the bench shares it.
std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one_minute;
    return file >> one_minute ? one_minute : std::string("unknown");
}

std::string ratio_verdict(const PhotoSet& set, const SetMeasurement& measurement)
{
    const std::optional<double> target = ratio_target(set);
    if (!target)
        return "no target";
    return format("target at most %.2f: %s", *target, verdict(ratio_met(set, measurement)));
}

}  // namespace

std::uint64_t memory_target_bytes(const PhotoSet& set)
{
    // With a largest photo of 6,000,000 bytes the limit is 52,000,000 bytes, which set_figures
    // prints as 49.6 MiB.
    return 2 * set.largest_bytes + memory_allowance;
}

std::optional<double> ratio_target(const PhotoSet& set)
{
    // The set's name alone decides, and it must match the subfolder names find_photo_sets looks
    // for.
    if (set.name == "photos" || set.name == "small" || set.name == "chat")
        return set_ratio_target;
    return std::nullopt;
}

bool ratio_met(const PhotoSet& set, const SetMeasurement& measurement)
{
    const std::optional<double> target = ratio_target(set);
    // A set without a target passes. The comparison uses the unrounded median, so 1.054 misses a
    // target of 1.05 although summary_line prints it as 1.05.
    return !target || measurement.median_ratio() <= *target;
}

bool memory_met(const PhotoSet& set, const SetMeasurement& measurement)
{
    return measurement.peak_bytes <= memory_target_bytes(set);
}

std::string targets_line()
{
    return format("targets: conversion time at most %.2f x the floor (the two-thread copy) on each generated set"
                  " (photos, small, chat); "
                  "peak memory at most 2 x the largest photo + 40 MB",
                  set_ratio_target);
}

std::string set_heading(const PhotoSet& set)
{
    return format("%s: %zu files, %.1f MB, largest %.2f MB", set.name.c_str(), set.files.size(),
                  static_cast<double>(set.total_bytes) / mb, static_cast<double>(set.largest_bytes) / mb);
}

std::string round_line(int round, const RoundTimes& times)
{
    // Rounds are counted from 0 inside the bench and from 1 in the output. A conversion of 1.55 s
    // against a floor of 1.50 s shows as ratio 1.033.
    return format("  round %d: floor %.3f s (cpu %.3f s), serial floor %.3f s (cpu %.3f s), conversion %.3f s"
                  " (cpu %.3f s), ratio %.3f (%.3f to the serial floor)",
                  round + 1, times.floor.wall_seconds, times.floor.cpu_seconds, times.serial_floor.wall_seconds,
                  times.serial_floor.cpu_seconds, times.conversion.wall_seconds, times.conversion.cpu_seconds,
                  times.conversion.wall_seconds / times.floor.wall_seconds,
                  times.conversion.wall_seconds / times.serial_floor.wall_seconds);
}

std::string set_figures(const PhotoSet& set, const SetMeasurement& measurement)
{
    const double files = static_cast<double>(set.files.size());
    // Works out the per-file figures from totals for the whole set: 200 files in 1.5 s are 133.3
    // files/s and 7.500 ms a file. The width of 13 fits "serial floor:", the longest label, and
    // keeps the columns aligned.
    const auto median_line = [&](const char* what, double seconds, double cpu_seconds) {
        return format("  median %-13s %.3f s, %.1f files/s, %.0f MB/s, %.3f ms and cpu %.3f ms a file\n", what,
                      seconds, files / seconds, mb_per_second(set, seconds), seconds * 1000 / files,
                      cpu_seconds * 1000 / files);
    };
    double lowest = 0, highest = 0;
    for (std::size_t i = 0; i < measurement.rounds.size(); ++i) {
        const RoundTimes& times = measurement.rounds[i];
        const double ratio = times.conversion.wall_seconds / times.floor.wall_seconds;
        // The first round sets both ends; starting from the initial 0 would leave the lowest stuck
        // there.
        lowest = i == 0 ? ratio : std::min(lowest, ratio);
        highest = i == 0 ? ratio : std::max(highest, ratio);
    }
    // The ratio is the median of the rounds' own ratios, so it need not equal the quotient of the
    // two medians printed above it.
    return median_line("floor:", measurement.median_floor_seconds(), measurement.median_floor_cpu_seconds()) +
           median_line("serial floor:", measurement.median_serial_floor_seconds(),
                       measurement.median_serial_floor_cpu_seconds()) +
           median_line("conversion:", measurement.median_conversion_seconds(),
                       measurement.median_conversion_cpu_seconds()) +
           format("  ratio %.3f to the floor (median of rounds; rounds %.3f to %.3f; load average %s), %s;"
                  " %.3f to the serial floor\n"
                  "  peak memory %.1f MiB, target at most %.1f MiB (2 x %.2f MB + 40 MB): %s",
                  measurement.median_ratio(), lowest, highest, load_average().c_str(),
                  ratio_verdict(set, measurement).c_str(), measurement.median_serial_ratio(),
                  static_cast<double>(measurement.peak_bytes) / mib,
                  static_cast<double>(memory_target_bytes(set)) / mib, static_cast<double>(set.largest_bytes) / mb,
                  verdict(memory_met(set, measurement)));
}

std::string summary_line(const PhotoSet& set, const SetMeasurement& measurement)
{
    // Throughput here is the conversion's, from its median time. The load average is read afresh
    // and may differ from the one in set_figures.
    return format("%s: %zu files, %.0f MB/s, ratio %.2f to the floor (%.2f to the serial floor), peak %.0f MiB,"
                  " load average %s",
                  set.name.c_str(), set.files.size(), mb_per_second(set, measurement.median_conversion_seconds()),
                  measurement.median_ratio(), measurement.median_serial_ratio(),
                  static_cast<double>(measurement.peak_bytes) / mib, load_average().c_str());
}

}  // namespace quorvel::bench
