/*
 * Measures a piece of work by wall clock and processor time, and finds the median of such figures.
 */
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>

namespace quorvel::bench {
namespace {

double cpu_seconds_so_far()
{
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    double total = 0;
    // Children count only once they have ended and been waited for, so work by a child that is
    // still running after time_of is missing from its result.
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return total;
}

}  // namespace

Elapsed time_of(const std::function<void()>& work)
{
    const double cpu_start = cpu_seconds_so_far();
    // The steady clock isn't moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), cpu_seconds_so_far() - cpu_start};
}

double median(std::vector<double> values)
{
    if (values.empty())
        throw std::invalid_argument("median of nothing");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // 3, 1, 2, 4 sort to 1, 2, 3, 4 and give (2 + 3) / 2 = 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace quorvel::bench
