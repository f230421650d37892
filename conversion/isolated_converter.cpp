/*
 * Converts files in a child process: paths go in through its input, and one byte per file comes
 * back. ask_for queues and sends paths ahead of time, and convert then takes the answers in that
 * same order, with waiting_ as the shared record of what is still owed. The first failure is
 * final: fail() sets failed_, after which ask_for does nothing and convert throws.
 */
#include "isolated_converter.h"

#include "path_text.h"
#include "worker_protocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <stdexcept>

namespace quorvel {

namespace protocol = worker_protocol;

WorkerCommand this_program_as_worker()
{
    return {QCoreApplication::applicationFilePath(), {QString::fromLatin1(protocol::worker_argument)}};
}

std::chrono::milliseconds TimeLimit::for_size(qint64 bytes) const
{
    constexpr qint64 megabyte = 1024 * 1024;
    // Rounds up to whole megabytes: 2.5 MB counts as 3, while an empty file gets the base alone.
    return base + per_megabyte * ((std::max<qint64>(bytes, 0) + megabyte - 1) / megabyte);
}

IsolatedConverter::IsolatedConverter(WorkerCommand command, TimeLimit limit)
    : command_(std::move(command)), limit_(limit)
{
}

IsolatedConverter::~IsolatedConverter()
{
    stop_worker(Stop::when_idle);
}

void IsolatedConverter::start_worker()
{
    worker_ = std::make_unique<QProcess>();
    // the worker's own error output is of no use to the user
    worker_->setStandardErrorFile(QProcess::nullDevice());
    worker_->start(command_.program, command_.arguments);
    if (!worker_->waitForStarted())
        fail("the conversion worker cannot be started");
}

void IsolatedConverter::stop_worker(Stop how)
{
    if (!worker_)
        return;
    if (worker_->state() != QProcess::NotRunning) {
        // the end of its input ends an idle worker; a hung one, or one that
        // does not end promptly, is killed
        worker_->closeWriteChannel();
        // Stop::now skips the wait, as the first half of the test already decides; an idle worker
        // gets two seconds to end by itself.
        if (how == Stop::now || !worker_->waitForFinished(2000)) {
            worker_->kill();
            worker_->waitForFinished(2000);
        }
    }
    worker_.reset();
}

void IsolatedConverter::fail(const char* what)
{
    // The state is settled before the throw, so a caller that catches it and goes on cannot reach
    // a dead worker.
    failed_ = true;
    waiting_.clear();
    stop_worker(Stop::now);
    throw std::runtime_error(what);
}

void IsolatedConverter::ask_for(std::span<const std::filesystem::path> files)
{
    if (failed_ || files.empty())
        return;
    // The worker starts with the first request, so a converter that is never asked for anything
    // starts no process.
    if (!worker_)
        start_worker();
    QByteArray requests;
    for (const auto& file : files) {
        waiting_.push_back(to_qstring(file));
        requests += protocol::request_for(waiting_.back());
    }
    // QProcess keeps what the pipe cannot take yet and sends it as the
    // worker reads
    if (worker_->write(requests) != requests.size())
        fail("the conversion worker cannot be reached");
}

char IsolatedConverter::await_answer(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(worker_.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(worker_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(worker_.get(), &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    // The state is tested before each wait, because an answer may have come before the signals
    // were connected. Each signal only wakes the loop, and this test decides whether to go on.
    while (worker_->bytesAvailable() == 0 && worker_->state() == QProcess::Running && deadline.isActive())
        loop.exec();

    char answer = 0;
    // Bytes are looked at before the state, so an answer left by a worker that has since ended
    // still counts. Zero stands for a timeout, an ended worker or a failed read.
    if (worker_->bytesAvailable() == 0 || !worker_->getChar(&answer))
        return 0;
    return answer;
}

void IsolatedConverter::convert(const std::filesystem::path& file)
{
    if (failed_)
        throw std::runtime_error("the run's conversion has already failed");
    const QString path = to_qstring(file);
    // A file that was not announced is asked for here, but only when no earlier answer is owed.
    if (waiting_.empty())
        ask_for(std::span(&file, 1));
    // Answers carry no path, so taking them out of order would credit one file with another's
    // result.
    if (waiting_.front() != path)
        throw std::logic_error("files are converted in the order they were asked for");

    // The limit runs from this call, not from when the file was requested. Work the worker did
    // ahead does not use it up.
    const char answer = await_answer(limit_.for_size(QFileInfo(path).size()));
    waiting_.pop_front();
    if (answer == protocol::converted)
        return;
    // reported, crashed, hung or garbled: the worker is done for
    fail("the file could not be converted");
}

ConversionForRun isolated_conversion(WorkerCommand command, TimeLimit limit)
{
    return [command = std::move(command), limit](const std::vector<std::filesystem::path>& files) {
        // Each run gets its own converter, so a failure in one does not block the next. Copies of
        // the returned function share it, and the worker is stopped when the last copy goes.
        auto converter = std::make_shared<IsolatedConverter>(command, limit);
        converter->ask_for(files);
        return ConvertOne([converter](const std::filesystem::path& file) { converter->convert(file); });
    };
}

}  // namespace quorvel
