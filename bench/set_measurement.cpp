/*
 * Measures how long converting a photo set takes beside the two floor copies, and how much memory
 * it needs. measure_set prepares the disk and cache and calls run_round for each round; that cuts
 * the set into slices and sends each through all three ways of writing, with run_over_files timing
 * the writing and then clearing the copies away. The rounds' sums collect in a SetMeasurement,
 * which supplies the medians and can travel between processes as text.
 */
#include "set_measurement.h"

#include "converted_copy.h"
#include "floor_copy.h"
#include "isolated_converter.h"
#include "path_text.h"
#include "photo_set.h"
#include "process_memory.h"
#include "timing.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace quorvel::bench {
namespace {

// Reads each photo once in pieces of 1 MiB and drops the data, so that the first run does not pay
// for disk reads that the later ones find cached.
void read_into_page_cache(const PhotoSet& set)
{
    QByteArray chunk;
    for (const auto& file : set.files) {
        QFile source(to_qstring(file));
        if (!source.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.string());
        do {
            chunk = source.read(1 << 20);
        } while (!chunk.isEmpty());
    }
}

// A round runs the floors and the conversion in turns over this many slices
// of the set, so both meet the disk in the same mood: its speed drifts over
// seconds, more than the difference being measured.
constexpr std::size_t slices_per_round = 10;

// Clears away the copies a run wrote and waits until the disk has settled,
// so the next run does not pay for this one's deferred work.
void settle(const PhotoSet& set, const std::string& run)
{
    // The run's tag goes in front of the copies' names, so it has to differ from run to run.
    set_aside_converted_copies(set, run);
    ::sync();
}

using WriteSlice = std::function<void(std::span<const std::filesystem::path> files)>;

Elapsed run_over_files(const PhotoSet& set, std::span<const std::filesystem::path> files, const std::string& run,
                       const WriteSlice& write_slice)
{
    // Only the writing is timed; the clearing and sync that follow stay outside the figure.
    const Elapsed elapsed = time_of([&] { write_slice(files); });
    settle(set, run);
    return elapsed;
}

// Stops at the first failure and puts the file's name in front of its message.
template <typename WriteOne>
void each_file(std::span<const std::filesystem::path> files, WriteOne write_one)
{
    for (const auto& file : files) {
        try {
            write_one(file);
        } catch (const std::exception& e) {
            throw std::runtime_error(file.string() + ": " + e.what());
        }
    }
}

// A round converts the whole set as one run of the window would: in one
// worker, which is told each slice's files as it comes and ends in the last.
// The window starts it while the user is choosing the files, so the round
// starts with it loaded and waiting.
class RoundConversion {
public:
    // Called at the start of run_round, before any clock runs, so neither starting the worker nor
    // the wait is counted.
    explicit RoundConversion(const std::optional<WorkerCommand>& worker) : worker_(worker)
    {
        if (!worker_)
            return;
        converter_ = std::make_unique<IsolatedConverter>(*worker_);
        converter_->start();
        // longer than the worker takes to load, shorter than any choice
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    void convert(std::span<const std::filesystem::path> files, bool last)
    {
        if (!worker_) {
            each_file(files, [](const std::filesystem::path& file) { convert_file(file); });
            return;
        }
        // The worker hears of the whole slice before the first file is requested from it.
        converter_->ask_for(files);
        each_file(files, [&](const std::filesystem::path& file) { converter_->convert(file); });
        // Ends the worker inside the timed slice, so the cost of shutting it down counts as
        // conversion time. It must be gone before measure_set reads the peak of the ended
        // children.
        if (last)
            converter_.reset();
    }

private:
    std::optional<WorkerCommand> worker_;
    std::unique_ptr<IsolatedConverter> converter_;
};

RoundTimes run_round(const PhotoSet& set, int round, const std::optional<WorkerCommand>& worker)
{
    RoundConversion round_conversion(worker);
    RoundTimes times;
    const std::span<const std::filesystem::path> files = set.files;
    // Rounded up, so there are at most ten slices: 205 files give nine slices of 21 and one of 16,
    // while 11 files give only six, five of 2 and one of 1.
    const std::size_t slice_size = (files.size() + slices_per_round - 1) / slices_per_round;
    for (std::size_t first = 0, slice = 0; first < files.size(); first += slice_size, ++slice) {
        const auto part = files.subspan(first, std::min(slice_size, files.size() - first));
        // True for the final slice only, which is what lets convert end the worker.
        const bool last = first + part.size() == files.size();
        // Round and slice make the tag unique, and each way adds its own word, as in
        // "r0s3-floor-".
        const std::string tag = "r" + std::to_string(round) + "s" + std::to_string(slice);
        auto floor = [&] {
            times.floor += run_over_files(set, part, tag + "-floor-", copy_in_two_threads);
        };
        auto serial_floor = [&] {
            times.serial_floor += run_over_files(set, part, tag + "-serial-", [](auto slice_files) {
                each_file(slice_files, copy_to_converted_name);
            });
        };
        auto conversion = [&] {
            times.conversion += run_over_files(set, part, tag + "-conversion-", [&](auto slice_files) {
                round_conversion.convert(slice_files, last);
            });
        };
        const std::function<void()> runs[] = {floor, conversion, serial_floor};
        // Shifts the starting way by one with each slice and each round, so none profits from a
        // fixed place. Round 0 runs floor, conversion, serial floor in slice 0 and conversion,
        // serial floor, floor in slice 1; round 1 starts with conversion.
        const std::size_t first_run = (static_cast<std::size_t>(round) + slice) % std::size(runs);
        for (std::size_t i = 0; i < std::size(runs); ++i)
            runs[(first_run + i) % std::size(runs)]();
    }
    return times;
}

// Picks one figure out of each round, in round order, for the medians below.
template <typename Pick>
std::vector<double> each_round(const std::vector<RoundTimes>& rounds, Pick pick)
{
    std::vector<double> values;
    for (const auto& times : rounds)
        values.push_back(pick(times));
    return values;
}

}  // namespace

// Each of these medians is taken on its own, so the median floor and the median conversion may
// come from different rounds.
double SetMeasurement::median_floor_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.floor.wall_seconds; }));
}

double SetMeasurement::median_serial_floor_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.serial_floor.wall_seconds; }));
}

double SetMeasurement::median_conversion_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.conversion.wall_seconds; }));
}

double SetMeasurement::median_floor_cpu_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.floor.cpu_seconds; }));
}

double SetMeasurement::median_serial_floor_cpu_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.serial_floor.cpu_seconds; }));
}

double SetMeasurement::median_conversion_cpu_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.conversion.cpu_seconds; }));
}

// Divides within each round before taking the median, so a slow spell of the disk weighs on both
// sides. Floors of 1.0, 2.0 and 1.5 s with conversions of 1.1, 2.0 and 1.8 s give 1.10, 1.00 and
// 1.20, median 1.10; dividing the medians would give 1.20.
double SetMeasurement::median_ratio() const
{
    return median(each_round(rounds, [](const RoundTimes& t) {
        return t.conversion.wall_seconds / t.floor.wall_seconds;
    }));
}

double SetMeasurement::median_serial_ratio() const
{
    return median(each_round(rounds, [](const RoundTimes& t) {
        return t.conversion.wall_seconds / t.serial_floor.wall_seconds;
    }));
}

std::string SetMeasurement::to_text() const
{
    std::ostringstream text;
    // 17 significant digits bring a double back unchanged.
    text.precision(17);
    // The layout is the peak, the number of rounds, then six numbers a round; two rounds make 14
    // numbers. from_text must read them in the same order.
    text << peak_bytes << ' ' << rounds.size();
    for (const auto& times : rounds)
        for (const Elapsed& elapsed : {times.floor, times.serial_floor, times.conversion})
            text << ' ' << elapsed.wall_seconds << ' ' << elapsed.cpu_seconds;
    return text.str();
}

SetMeasurement SetMeasurement::from_text(const std::string& text)
{
    std::istringstream fields(text);
    SetMeasurement measurement;
    std::size_t count = 0;
    fields >> measurement.peak_bytes >> count;
    measurement.rounds.resize(count);
    // Pointers, because a list of the Elapsed values themselves would hold copies and the fields
    // would stay unset.
    for (auto& times : measurement.rounds)
        for (Elapsed* elapsed : {&times.floor, &times.serial_floor, &times.conversion})
            fields >> elapsed->wall_seconds >> elapsed->cpu_seconds;
    // One check is enough: after a failed read the stream stays failed and the later reads do
    // nothing.
    if (!fields)
        throw std::runtime_error("garbled measurement from the child process");
    return measurement;
}

SetMeasurement measure_set(const PhotoSet& set, int rounds, const std::optional<WorkerCommand>& worker,
                           const RoundReport& report)
{
    if (set.files.empty())
        throw std::runtime_error("the set " + set.name + " holds no photos");
    // Copies left by an earlier run would otherwise be in the way of the first one, and the sync
    // keeps pending writes out of its time.
    remove_converted_copies(set);
    read_into_page_cache(set);
    ::sync();

    SetMeasurement measurement;
    for (int round = 0; round < rounds; ++round) {
        measurement.rounds.push_back(run_round(set, round, worker));
        report(round, measurement.rounds.back());
    }
    // The conversion's memory is in this process without a worker and in an ended child with one,
    // so the larger of the two is taken. Both peaks cover the process's whole life, which is why
    // each set needs a process of its own.
    measurement.peak_bytes = std::max(peak_resident_bytes(), peak_resident_bytes_of_children());
    return measurement;
}

}  // namespace quorvel::bench
