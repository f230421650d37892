#pragma once

#include <filesystem>
#include <string>

namespace quorvel::bench {

struct BenchOptions {
    bool help = false;
    // Only write the sets into `folder` and stop.
    bool generate_only = false;
    // The folder holding the sets; empty: generate them into a temporary one.
    std::filesystem::path folder;
    // Where the temporary folder goes; empty: /tmp, or /var/tmp when /tmp is
    // in memory.
    std::filesystem::path temporary_parent;
    bool keep_temporary = false;
    // Convert in the bench's own process rather than in a worker process,
    // to see what the worker costs.
    bool in_process = false;
    // Another build's worker (its executable, started with the worker's
    // argument) to convert through, to compare builds on the same sets;
    // empty: this program's own.
    std::filesystem::path worker;
    int photos = 200;
    int small = 1000;
    int chat = 1000;
    int rounds = 5;
    std::filesystem::path camera_photo;
};

// Throws std::invalid_argument, with a message for the user, on bad usage.
BenchOptions parse_options(int argc, char** argv);

std::string usage_text();

}  // namespace quorvel::bench
