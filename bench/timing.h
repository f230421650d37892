#pragma once

#include <functional>
#include <vector>

namespace quorvel::bench {

struct Elapsed {
    double wall_seconds = 0;
    // user and system time of this process and of the worker processes it
    // started and saw end
    double cpu_seconds = 0;

    Elapsed& operator+=(const Elapsed& more)
    {
        wall_seconds += more.wall_seconds;
        cpu_seconds += more.cpu_seconds;
        return *this;
    }
};

Elapsed time_of(const std::function<void()>& work);

// The middle value (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

}  // namespace quorvel::bench
