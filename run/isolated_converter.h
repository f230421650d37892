#pragma once

#include "conversion_failure.h"
#include "conversion_run.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

class QProcess;

namespace quorvel {

// How to start a conversion worker: a program and its arguments.
struct WorkerCommand {
    QString program;
    QStringList arguments;
};

// This executable, started as a conversion worker.
WorkerCommand this_program_as_worker();

// How long a file may take, up to the point where its copy's metadata has
// passed its check and what is left is flushing the copy to the disk and
// naming it, before its worker counts as hung: a base, plus a second for
// each megabyte read, which a slow USB stick still beats. That flush has no
// limit: a stalled disk is not helped by stopping the worker, and stopping
// it then could leave the copy's temporary file behind.
struct TimeLimit {
    std::chrono::milliseconds base{std::chrono::seconds(30)};
    std::chrono::milliseconds per_megabyte{std::chrono::seconds(1)};

    std::chrono::milliseconds for_size(qint64 bytes) const;
};

// Makes converted copies in a worker process, so that a photo that crashes
// or hangs the metadata library fails that file instead of taking the window
// with it. The worker is told the files ahead and converts them one after
// another, in order, stopping at the first that fails; files asked for after
// a failure are never touched. While the caller waits for a file, its thread
// keeps handling events, so a window stays drawn and responsive.
class IsolatedConverter : public RunConversion {
public:
    explicit IsolatedConverter(WorkerCommand command, TimeLimit limit = {});
    // Lets the worker finish the file it has in hand, if any, and start no
    // other; a worker with nothing in hand is ended at once.
    ~IsolatedConverter() override;
    IsolatedConverter(const IsolatedConverter&) = delete;
    IsolatedConverter& operator=(const IsolatedConverter&) = delete;

    // Starts the worker now, if it has not started, so that it is ready
    // when the first file is asked for.
    void start();

    // Asks for these files' copies, after those asked for before. The worker
    // starts with the first request, if not before.
    void ask_for(std::span<const std::filesystem::path> files);
    void ask_for(const std::vector<std::filesystem::path>& files) override { ask_for(std::span(files)); }

    // Returns once the copy of `file`, the next one asked for (asked for now
    // if none is waiting), is complete. Throws a ConversionFailure when the
    // worker reports a failure (with the worker's cause), crashes
    // (library_stopped; a crash while the copy is checked or flushed may
    // have come from the file after it, so where the worker was told of one
    // the file is first asked for again, alone, from a new worker, once the
    // temporary files the first one left of its copy are removed), passes
    // the time limit (too_long; it is then stopped),
    // answers garbage or the application is quitting (general); every later
    // call throws too.
    void convert(const std::filesystem::path& file) override;

    // Ends the worker's input: it finishes the file in hand and starts no
    // other, even one it was told about. No file is asked for after this.
    void stop_after_file_in_hand() override;

    // After a stop: waits for the files the worker may have started after
    // the last one convert() returned for, and returns how many of them it
    // converted, in order.
    std::size_t finish_stopped() override;

private:
    void start_worker();
    void send_ahead();
    std::optional<char> next_byte(std::optional<std::chrono::milliseconds> limit);
    std::optional<char> answer_for_file_in_hand();
    bool may_have_ended_ahead() const;
    std::optional<char> answer_alone(const QString& path);
    void release_worker();
    void kill_worker();
    [[noreturn]] void fail(FailureCause cause, const char* what);

    WorkerCommand command_;
    TimeLimit limit_;
    std::unique_ptr<QProcess> worker_;
    std::deque<QString> waiting_;  // asked for, not yet answered
    std::size_t sent_ = 0;         // of those, the first ones told to the worker
    bool failed_ = false;
    bool stopped_ = false;   // its input has been ended
    bool quitting_ = false;  // the application's event loop has been told to end
};

// The conversion of each run: a worker of its own, started as the run
// starts (while the user chooses the files), asked for all the run's files
// at once (and told them three at a time), which ends with the run.
ConversionForRun isolated_conversion(WorkerCommand command, TimeLimit limit = {});

}  // namespace quorvel
