#include "isolated_converter.h"

#include "converted_copy.h"
#include "path_text.h"
#include "temporary_copy_name.h"
#include "worker/worker_protocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace quorvel {

namespace protocol = worker_protocol;

namespace {

// How long the cause may lag behind the answer `failed`.
constexpr std::chrono::milliseconds cause_wait{2000};

}  // namespace

WorkerCommand this_program_as_worker()
{
    return {QCoreApplication::applicationFilePath(), {QString::fromLatin1(protocol::worker_argument)}};
}

std::chrono::milliseconds TimeLimit::for_size(qint64 bytes) const
{
    constexpr qint64 megabyte = 1024 * 1024;
    return base + per_megabyte * ((std::max<qint64>(bytes, 0) + megabyte - 1) / megabyte);
}

IsolatedConverter::IsolatedConverter(WorkerCommand command, TimeLimit limit)
    : command_(std::move(command)), limit_(limit)
{
}

IsolatedConverter::~IsolatedConverter()
{
    release_worker();
}

void IsolatedConverter::start_worker()
{
    worker_ = std::make_unique<QProcess>();
    // the worker's own error output is of no use to the user
    worker_->setStandardErrorFile(QProcess::nullDevice());
    worker_->start(command_.program, command_.arguments);
    if (!worker_->waitForStarted()) {
        worker_.reset();
        failed_ = true;
        throw ConversionFailure(FailureCause::general, "the conversion worker cannot be started");
    }
}

std::optional<char> IsolatedConverter::next_byte(std::optional<std::chrono::milliseconds> limit)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(worker_.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(worker_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(worker_.get(), &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (limit)
        deadline.start(*limit);
    while (worker_->bytesAvailable() == 0 && worker_->state() == QProcess::Running &&
           (!limit || deadline.isActive())) {
        if (quitting_ || loop.exec() < 0) {
            // The application is ending and handles no more events. A copy
            // being written is waited for here; before that, the file is
            // given up at once.
            quitting_ = true;
            if (!limit)
                worker_->waitForReadyRead(-1);
            break;
        }
    }
    // an answer that arrived along with the deadline is still taken
    if (worker_->bytesAvailable() == 0 && worker_->state() == QProcess::Running)
        worker_->waitForReadyRead(0);
    char byte = 0;
    if (!worker_->getChar(&byte))
        return std::nullopt;
    return byte;
}

std::optional<char> IsolatedConverter::answer_for_file_in_hand()
{
    const std::chrono::milliseconds limit = limit_.for_size(QFileInfo(waiting_.front()).size());
    waiting_.pop_front();
    --sent_;
    std::optional<char> byte = next_byte(limit);
    if (byte == protocol::writing)
        byte = next_byte(std::nullopt);
    return byte;
}

bool IsolatedConverter::may_have_ended_ahead() const
{
    return sent_ > 0 && worker_->state() == QProcess::NotRunning && !stopped_ && !quitting_;
}

std::optional<char> IsolatedConverter::answer_alone(const QString& path)
{
    kill_worker();
    // Where copies are written into named temporary files (Windows), the
    // worker that ended left behind the one it was flushing, and the one of
    // the photo it converted ahead where it had begun to write it.
    remove_leftover_temporary_files(converted_copy_path(to_path(path)));
    for (std::size_t told = 0; told < sent_ && told < waiting_.size(); ++told)
        remove_leftover_temporary_files(converted_copy_path(to_path(waiting_[told])));
    start_worker();
    waiting_.push_front(path);
    const QByteArray request = protocol::request_for(path);
    if (worker_->write(request) != request.size())
        fail(FailureCause::general, "the conversion worker cannot be reached");
    sent_ = 1;
    return answer_for_file_in_hand();
}

void IsolatedConverter::kill_worker()
{
    if (worker_->state() != QProcess::NotRunning) {
        worker_->kill();
        if (!worker_->waitForFinished(2000) && worker_->state() != QProcess::NotRunning) {
            // Stuck in the kernel (a stalled network share): let it go away
            // when it can, rather than wait for it here.
            QProcess* stuck = worker_.release();
            QObject::connect(stuck, &QProcess::finished, stuck, &QObject::deleteLater);
        }
    }
    worker_.reset();
}

void IsolatedConverter::release_worker()
{
    if (!worker_)
        return;
    if (sent_ == 0) {
        // nothing in hand: it waits for input, or is still loading
        kill_worker();
    } else if (worker_->state() != QProcess::NotRunning) {
        // The end of its input stops the worker after the file in hand.
        worker_->closeWriteChannel();
        const bool hung = !answer_for_file_in_hand();
        if (hung || !worker_->waitForFinished(2000))
            kill_worker();
    }
    waiting_.clear();
    sent_ = 0;
    worker_.reset();
}

void IsolatedConverter::fail(FailureCause cause, const char* what)
{
    failed_ = true;
    release_worker();
    throw ConversionFailure(cause, what);
}

void IsolatedConverter::start()
{
    if (!worker_ && !failed_)
        start_worker();
}

void IsolatedConverter::ask_for(std::span<const std::filesystem::path> files)
{
    if (failed_ || stopped_ || files.empty())
        return;
    start();
    for (const auto& file : files)
        waiting_.push_back(to_qstring(file));
    send_ahead();
}

void IsolatedConverter::send_ahead()
{
    // The file in hand and the two after: the one the worker converts
    // while the copy in hand is flushed, and the next, so that the worker
    // never waits for its next file to come through the window. The end of
    // its input, when the run is dropped, then does not queue behind
    // requests that a pipe cannot take at once (a few kilobytes on Windows),
    // which the worker would go on converting meanwhile; it starts none of
    // those it holds.
    constexpr std::size_t requests_ahead = 3;
    if (stopped_)
        return;
    QByteArray requests;
    for (; sent_ < std::min(waiting_.size(), requests_ahead); ++sent_)
        requests += protocol::request_for(waiting_[sent_]);
    if (!requests.isEmpty() && worker_->write(requests) != requests.size())
        fail(FailureCause::general, "the conversion worker cannot be reached");
}

void IsolatedConverter::convert(const std::filesystem::path& file)
{
    if (failed_)
        throw ConversionFailure(FailureCause::general, "the run's conversion has already failed");
    if (quitting_)
        fail(FailureCause::general, "the application is quitting");
    const QString path = to_qstring(file);
    if (waiting_.empty())
        ask_for(std::span(&file, 1));
    if (waiting_.empty() || waiting_.front() != path)
        throw std::logic_error("files are converted in the order they were asked for");
    send_ahead();
    if (sent_ == 0)
        throw std::logic_error("after a stop, only the file in hand is converted");

    std::optional<char> answer = answer_for_file_in_hand();
    // A worker that ends while this file's copy is checked or flushed may
    // have been ended by the next file, which it converts meanwhile (a photo
    // that crashes the library): this file's copy then has no name. A worker
    // of its own, told of no file after it, makes it again, so that a
    // failure is that of the file it names.
    if (!answer && may_have_ended_ahead())
        answer = answer_alone(path);
    if (answer == protocol::converted)
        return;
    if (answer == protocol::failed) {
        // the cause comes in the same write; a worker that ends or stalls
        // without it leaves the general reason
        const std::optional<char> code = next_byte(cause_wait);
        if (!code)
            kill_worker();
        fail(code ? protocol::cause_of_code(*code) : FailureCause::general, "the worker could not convert the file");
    }
    if (answer) {
        kill_worker();
        fail(FailureCause::general, "the worker answered garbage");
    }
    // no answer: the worker is still at the file when the time limit (or the
    // application) ends the wait, or it ended without one
    if (worker_->state() == QProcess::Running) {
        kill_worker();
        fail(quitting_ ? FailureCause::general : FailureCause::too_long, "the worker passed the file's time limit");
    }
    fail(FailureCause::library_stopped, "the worker ended without an answer");
}

void IsolatedConverter::stop_after_file_in_hand()
{
    if (stopped_)
        return;
    stopped_ = true;
    if (worker_ && worker_->state() != QProcess::NotRunning)
        worker_->closeWriteChannel();
}

std::size_t IsolatedConverter::finish_stopped()
{
    if (!worker_ || failed_ || sent_ == 0)
        return 0;
    // The worker may have started files after the last one answered for
    // before it saw its input end: one, or two where the stop reached it
    // only after it had answered for the next (a pipe that passes the end
    // of input late, as under wine). It answers for each it started, in
    // order, and then ends without a word; every copy it names is counted.
    std::size_t converted = 0;
    std::optional<char> answer;
    while (sent_ > 0 && (answer = answer_for_file_in_hand()) == protocol::converted)
        ++converted;
    if (answer != protocol::converted) {
        // it failed a file, and ends; or it ended, or hangs past the time limit
        kill_worker();
        waiting_.clear();
        sent_ = 0;
    }
    release_worker();
    return converted;
}

ConversionForRun isolated_conversion(WorkerCommand command, TimeLimit limit)
{
    return [command = std::move(command), limit]() -> std::unique_ptr<RunConversion> {
        auto converter = std::make_unique<IsolatedConverter>(command, limit);
        converter->start();
        return converter;
    };
}

}  // namespace quorvel
