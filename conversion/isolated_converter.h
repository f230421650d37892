#pragma once

#include "conversion_run.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>

class QProcess;

namespace quorvel {

// How to start a conversion worker: a program and its arguments.
struct WorkerCommand {
    QString program;
    QStringList arguments;
};

// This executable, started as a conversion worker.
WorkerCommand this_program_as_worker();

// How long a file may take before its worker counts as hung: a base, plus a
// second for each megabyte, which a slow USB stick still beats.
struct TimeLimit {
    std::chrono::milliseconds base{std::chrono::seconds(30)};
    std::chrono::milliseconds per_megabyte{std::chrono::seconds(1)};

    std::chrono::milliseconds for_size(qint64 bytes) const;
};

// Makes converted copies in a worker process, so that a photo that crashes
// or hangs the metadata library costs that file, not the window. The worker
// starts with the first file and lives until this object goes. While a file
// is converted, the caller's thread keeps handling its events, so a window
// stays drawn and responsive.
class IsolatedConverter {
public:
    explicit IsolatedConverter(WorkerCommand command, TimeLimit limit = {});
    ~IsolatedConverter();
    IsolatedConverter(const IsolatedConverter&) = delete;
    IsolatedConverter& operator=(const IsolatedConverter&) = delete;

    // Returns once the copy of `file` is complete; throws when the worker
    // reports a failure, crashes, or passes the time limit (it is then
    // stopped, and the next file gets a fresh worker).
    void convert(const std::filesystem::path& file);

private:
    void start_worker();
    char await_answer(std::chrono::milliseconds limit);
    enum class Stop { when_idle, now };
    void stop_worker(Stop how);

    WorkerCommand command_;
    TimeLimit limit_;
    std::unique_ptr<QProcess> worker_;
};

// A conversion for one run: its worker ends with the run.
ConvertOne isolated_conversion(WorkerCommand command, TimeLimit limit = {});

}  // namespace quorvel
