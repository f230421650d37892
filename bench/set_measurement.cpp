#include "set_measurement.h"

#include "converted_copy.h"
#include "floor_copy.h"
#include "path_text.h"
#include "photo_set.h"
#include "process_memory.h"
#include "timing.h"

#include <QFile>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace quorvel::bench {
namespace {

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

// Clears away the copies a run wrote and waits until the disk has settled,
// so the next run does not pay for this one's deferred work.
void settle(const PhotoSet& set, const std::string& run)
{
    set_aside_converted_copies(set, run);
    ::sync();
}

Elapsed run_over_files(const PhotoSet& set, const std::string& run, void (*write_copy)(const std::filesystem::path&))
{
    const Elapsed elapsed = time_of([&] {
        for (const auto& file : set.files) {
            try {
                write_copy(file);
            } catch (const std::exception& e) {
                throw std::runtime_error(file.string() + ": " + e.what());
            }
        }
    });
    settle(set, run);
    return elapsed;
}

template <typename Pick>
std::vector<double> each_round(const std::vector<RoundTimes>& rounds, Pick pick)
{
    std::vector<double> values;
    for (const auto& times : rounds)
        values.push_back(pick(times));
    return values;
}

}  // namespace

double SetMeasurement::median_floor_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.floor.wall_seconds; }));
}

double SetMeasurement::median_conversion_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.conversion.wall_seconds; }));
}

double SetMeasurement::median_floor_cpu_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.floor.cpu_seconds; }));
}

double SetMeasurement::median_conversion_cpu_seconds() const
{
    return median(each_round(rounds, [](const RoundTimes& t) { return t.conversion.cpu_seconds; }));
}

double SetMeasurement::median_ratio() const
{
    return median(each_round(rounds, [](const RoundTimes& t) {
        return t.conversion.wall_seconds / t.floor.wall_seconds;
    }));
}

std::string SetMeasurement::to_text() const
{
    std::ostringstream text;
    text.precision(17);
    text << peak_bytes << ' ' << rounds.size();
    for (const auto& times : rounds)
        text << ' ' << times.floor.wall_seconds << ' ' << times.floor.cpu_seconds << ' '
             << times.conversion.wall_seconds << ' ' << times.conversion.cpu_seconds;
    return text.str();
}

SetMeasurement SetMeasurement::from_text(const std::string& text)
{
    std::istringstream fields(text);
    SetMeasurement measurement;
    std::size_t count = 0;
    fields >> measurement.peak_bytes >> count;
    measurement.rounds.resize(count);
    for (auto& times : measurement.rounds)
        fields >> times.floor.wall_seconds >> times.floor.cpu_seconds >> times.conversion.wall_seconds >>
            times.conversion.cpu_seconds;
    if (!fields)
        throw std::runtime_error("garbled measurement from the child process");
    return measurement;
}

SetMeasurement measure_set(const PhotoSet& set, int rounds, const RoundReport& report)
{
    if (set.files.empty())
        throw std::runtime_error("the set " + set.name + " holds no photos");
    remove_converted_copies(set);
    read_into_page_cache(set);
    ::sync();

    SetMeasurement measurement;
    for (int round = 0; round < rounds; ++round) {
        RoundTimes times;
        const std::string floor_run = "floor" + std::to_string(round) + "-";
        const std::string conversion_run = "conversion" + std::to_string(round) + "-";
        if (round % 2 == 0) {
            times.floor = run_over_files(set, floor_run, copy_to_converted_name);
            times.conversion = run_over_files(set, conversion_run, convert_file);
        } else {
            times.conversion = run_over_files(set, conversion_run, convert_file);
            times.floor = run_over_files(set, floor_run, copy_to_converted_name);
        }
        measurement.rounds.push_back(times);
        report(round, times);
    }
    measurement.peak_bytes = peak_resident_bytes();
    return measurement;
}

}  // namespace quorvel::bench
