#pragma once

#include "isolated_converter.h"
#include "timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::bench {

struct PhotoSet;

struct RoundTimes {
    // the two-thread copy, which the conversion is held to
    Elapsed floor;
    // the copy that flushes and names each file before it starts the next
    Elapsed serial_floor;
    Elapsed conversion;
};

// What measuring one set yields.
struct SetMeasurement {
    std::vector<RoundTimes> rounds;
    // of the process that converted: the worker, or the bench itself
    std::uint64_t peak_bytes = 0;

    double median_floor_seconds() const;
    double median_serial_floor_seconds() const;
    double median_conversion_seconds() const;
    double median_floor_cpu_seconds() const;
    double median_serial_floor_cpu_seconds() const;
    double median_conversion_cpu_seconds() const;
    // the median of each round's conversion time over its floor time
    double median_ratio() const;
    // the same over the serial floor
    double median_serial_ratio() const;

    // to hand it from the measuring child process to its parent
    std::string to_text() const;
    static SetMeasurement from_text(const std::string& text);
};

using RoundReport = std::function<void(int round, const RoundTimes& times)>;

// Times `rounds` rounds of the floors (the two-thread and the serial copy of
// every file, see floor_copy.h) against the conversion of every file. Each
// round takes the set in ten slices and runs all three over each slice,
// turning which goes first. Sources are read
// once beforehand so both start from the page cache; after every run its
// copies are set aside and the disk synced. The copies stay until
// remove_converted_copies. With a worker, each round converts in one worker
// process, as one run of the window over the whole set does: started and
// loaded before the round's clock starts, as the window starts it while the
// user chooses, and ended within it; without, in this process. Throws at the
// first failure.
SetMeasurement measure_set(const PhotoSet& set, int rounds, const std::optional<WorkerCommand>& worker,
                           const RoundReport& report);

}  // namespace quorvel::bench
