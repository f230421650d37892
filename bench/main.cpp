// quorvel-bench: converts photo sets through the same code the window uses
// (a worker process per run, serving the conversions as the window's does)
// and compares the time with plain copies that flush to disk the same way.
// Run with --help for the options.
#include "bench_options.h"
#include "child_process.h"
#include "exiv2_reading.h"
#include "isolated_converter.h"
#include "path_text.h"
#include "photo_set.h"
#include "photo_set_generator.h"
#include "report.h"
#include "set_measurement.h"
#include "storage_kind.h"
#include "worker/conversion_worker.h"
#include "worker/worker_protocol.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::bench;

// A parent chosen with --tmp is used as given. Otherwise /var/tmp stands in when /tmp is in
// memory, where flushing would not reach a disk and the times would say little.
std::filesystem::path make_temporary_folder(const std::filesystem::path& chosen_parent)
{
    std::filesystem::path parent = chosen_parent;
    if (parent.empty())
        parent = is_in_memory("/tmp") ? "/var/tmp" : "/tmp";
    std::string pattern = (parent / "quorvel-bench-XXXXXX").string();
    // mkdtemp writes the unique ending over the X's in place, so pattern needs a writable buffer
    // and holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder in " + parent.string());
    return pattern;
}

// Generating in a child process keeps its memory out of the peak measured
// for converting.
void generate_in_child(const std::filesystem::path& folder, const BenchOptions& options)
{
    // The child has no result to send, so it returns empty text; a nonzero code is turned into an
    // exception because that is how run_in_child learns of failure.
    run_in_child([&] {
        if (generate_sets(folder, options.photos, options.small, options.chat, options.camera_photo) != 0)
            throw std::runtime_error("the photo sets could not be generated");
        return std::string();
    });
}

// Each set is converted in a child process of its own, so each peak is that
// set's alone.
SetMeasurement measure_in_child(const PhotoSet& set, const BenchOptions& options, const char* program)
{
    // The child has its own copy of memory, so the measurement comes back as text: to_text writes
    // it there and from_text reads it here.
    return SetMeasurement::from_text(run_in_child([&] {
        // the worker's converter waits in an event loop
        int argc = 1;
        // QCoreApplication keeps referring to argc and argv, so both are declared before it and
        // outlive it.
        char* argv[] = {const_cast<char*>(program), nullptr};
        QCoreApplication app(argc, argv);
        // Left empty for --in-process, which makes measure_set convert without a worker.
        std::optional<WorkerCommand> worker;
        if (!options.in_process)
            worker = options.worker.empty()
                         ? this_program_as_worker()
                         : WorkerCommand{to_qstring(options.worker), {QString::fromLatin1(worker_protocol::worker_argument)}};
        // Called in the child after each round; std::endl flushes, so the line shows while the
        // remaining rounds still run.
        return measure_set(set, options.rounds, worker, [](int round, const RoundTimes& times) {
                   std::cout << round_line(round, times) << std::endl;
               }).to_text();
    }));
}

// Returns 0 when every set meets its targets and 1 when one misses; trouble that prevents
// measuring leaves as an exception.
int run_benchmark(const BenchOptions& options, const char* program)
{
    const bool temporary = options.folder.empty();
    const std::filesystem::path folder = temporary ? make_temporary_folder(options.temporary_parent) : options.folder;
    std::cout << "quorvel-bench: conversion "
              << (options.in_process ? "in this process" : "in a worker process per run, as the window does")
              << (options.worker.empty() ? "" : " (" + options.worker.string() + ")")
              << ", against the floor (a plain copy with the same flush to disk, built like the worker: one thread"
                 " copies each file, a second flushes and names the copy before it) and the serial floor (each"
                 " copy flushed and named before the next)\n"
              << "folder: " << folder.string() << ", on " << describe_storage(folder)
              << (temporary ? ", generated for this run" : "") << std::endl;
    // Has to come before find_photo_sets, which lists what is on disk at that moment.
    if (temporary)
        generate_in_child(folder, options);

    const std::vector<PhotoSet> sets = find_photo_sets(folder);
    std::cout << "rounds: " << options.rounds
              << " per set; a round runs both floors and the conversion in turns over ten slices of the set,"
                 " turning which goes first; after every run its copies are emptied and moved aside (removed at the end)"
                 " and the disk synced\n"
              << targets_line() << std::endl;

    std::vector<std::string> summary;
    bool all_met = true;
    for (const PhotoSet& set : sets) {
        // The flush matters before the fork that follows: text still in the buffer would be
        // duplicated into the child and could be printed twice.
        std::cout << '\n' << set_heading(set) << std::endl;
        const SetMeasurement measurement = measure_in_child(set, options, program);
        std::cout << set_figures(set, measurement) << std::endl;
        summary.push_back(summary_line(set, measurement));
        // One miss settles the result for the whole run, yet the remaining sets are still measured
        // and reported. A set without a time target can only miss on memory.
        all_met = all_met && ratio_met(set, measurement) && memory_met(set, measurement);
    }

    // Left until all sets are measured, because freeing the inodes of one set could slow file
    // creation in the next.
    for (const PhotoSet& set : sets)
        remove_converted_copies(set);

    std::cout << '\n';
    // Repeats one line per set at the end, so the results stand together below the long per-round
    // output.
    for (const std::string& line : summary)
        std::cout << line << '\n';
    std::cout.flush();

    if (temporary && !options.keep_temporary)
        std::filesystem::remove_all(folder);
    else if (temporary)
        std::cout << "kept " << folder.string() << std::endl;
    return all_met ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for help or all targets met, 1 for a missed target, 2 for bad usage or an
// exception. With --generate the code comes from generate_sets, and as a worker from
// serve_conversions.
int main(int argc, char** argv)
{
    quorvel::silence_exiv2();
    // started by the conversion, as the window's executable is
    if (argc == 2 && std::strcmp(argv[1], quorvel::worker_protocol::worker_argument) == 0)
        return quorvel::serve_conversions();

    BenchOptions options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "quorvel-bench: " << e.what() << "\n\n" << usage_text();
        return 2;
    }
    if (options.help) {
        std::cout << usage_text();
        return 0;
    }
    try {
        // Generates in this process without a child, since nothing is measured afterwards.
        if (options.generate_only)
            return generate_sets(options.folder, options.photos, options.small, options.chat,
                                 options.camera_photo);
        return run_benchmark(options, argv[0]);
    } catch (const std::exception& e) {
        std::cerr << "quorvel-bench: " << e.what() << '\n';
        return 2;
    }
}
