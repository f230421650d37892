#include "conversion_worker.h"

#include "converted_copy.h"
#include "copy_namer.h"
#include "failure_cause_of.h"
#include "path_text.h"
#include "side_thread.h"
#include "standard_streams.h"
#include "worker_protocol.h"

#include <QByteArray>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <csignal>
#include <stdlib.h>
#include <windows.h>
#endif

namespace quorvel {
namespace {

namespace protocol = worker_protocol;

// The next path asked for; nothing at the end of input or on garbage.
std::optional<QString> read_request()
{
    std::array<unsigned char, 4> header{};
    if (!read_standard_input(header.data(), header.size()))
        return std::nullopt;
    const std::optional<std::uint32_t> length = protocol::request_length(header);
    if (!length)
        return std::nullopt;
    QByteArray utf8(static_cast<qsizetype>(*length), Qt::Uninitialized);
    if (!read_standard_input(utf8.data(), *length))
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// The requests, read on a thread of their own so that the end of input is
// seen while a file is being converted, however many requests came before.
class Requests {
public:
    Requests()
    {
        // detached: at the end it may still sit in a read that never returns
        std::thread([state = state_] {
            while (std::optional<QString> path = read_request()) {
                const std::lock_guard lock(state->mutex);
                state->paths.push_back(std::move(*path));
                state->changed.notify_one();
            }
            const std::lock_guard lock(state->mutex);
            state->ended = true;
            state->changed.notify_one();
        }).detach();
    }

    // The next path to convert; nothing once the input has ended.
    std::optional<QString> next()
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->ended || !state_->paths.empty(); });
        if (state_->ended)
            return std::nullopt;
        QString path = std::move(state_->paths.front());
        state_->paths.pop_front();
        return path;
    }

    bool ended()
    {
        const std::lock_guard lock(state_->mutex);
        return state_->ended;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<QString> paths;
        bool ended = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

void answer(char byte)
{
    write_answer(&byte, 1);
}

void answer_failed(FailureCause cause)
{
    // both bytes in one write: the pipe passes them on together
    const char failure[] = {protocol::failed, protocol::code_of(cause)};
    write_answer(failure, sizeof failure);
}

}  // namespace

int serve_conversions(const NameCopy& name_copy)
{
#ifdef _WIN32
    // A crash ends the worker at once, without Windows' error report dialog
    // keeping it alive until the window gives up on it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#ifdef _MSC_VER
    _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
#else
    // mingw's C runtime (msvcrt.dll) has no _set_abort_behavior; its abort
    // raises SIGABRT before it shows any message
    std::signal(SIGABRT, [](int) { _exit(3); });
#endif
#endif
    reserve_standard_output_for_answers();

    Requests requests;
    // Whether the input had ended before the last copy's answer went out:
    // set on the namer's thread, read after a wait() for it.
    bool ended_before_answer = false;
    // Set on the namer's thread where it dropped a copy at its start, read
    // after a wait() for it or a hand() it refused.
    bool dropped_at_start = false;
    // A copy's answer goes out from the namer's thread as soon as it is
    // named, whatever the next photo is doing meanwhile.
    CopyNamer namer(name_copy, [&](std::optional<FailureCause> failure) {
        ended_before_answer = requests.ended();
        if (failure)
            answer_failed(*failure);
        else
            answer(protocol::converted);
    });
    const auto stopped_status = [&] { return dropped_at_start ? 0 : 1; };

    // What is left of a photo once its copy is written: its check, then,
    // once the copy before is named, its answer and the flush and naming of
    // its copy. Returns the process's exit status where the loop ends with
    // this photo.
    //
    // A photo converted while the copy before it is still being checked or
    // named is converted ahead: it counts as started only once that copy is
    // named with the input going on. Until then nothing is said of it and
    // its copy has no name, so a failure meanwhile, or a stop before that
    // copy's answer, drops it. A stop after the answer, which the window may
    // have taken as this photo's start, leaves it in hand.
    const auto hand_over = [&](const QString& path, std::optional<UncheckedCopy> unchecked,
                               std::optional<FailureCause> failure, bool ahead) -> std::optional<int> {
        std::optional<PreparedCopy> copy;
        if (unchecked) {
            try {
                copy.emplace(std::move(*unchecked).check());
            } catch (...) {
                failure = cause_of_current_exception();
            }
            // a copy that failed its check leaves nothing behind before
            // anyone hears of it
            unchecked.reset();
        }
        if (failure) {
            if (!namer.wait())
                return stopped_status();
            if (ahead && ended_before_answer)
                return 0;
            answer_failed(*failure);
            return 1;
        }
        // The namer goes on to this copy as soon as the one before is named
        // and answered for, deciding then whether it is started.
        const bool handed = namer.hand(to_path(path), std::move(*copy), [&, ahead] {
            if (ahead && ended_before_answer) {
                dropped_at_start = true;
                return false;
            }
            answer(protocol::writing);
            return true;
        });
        if (!handed)
            return stopped_status();
        return std::nullopt;
    };

    // The check and hand-over of each photo run on a thread of their own
    // while the next photo is read and written (on two busy cores, and on
    // one, that still costs less than it saves). The window's time limit
    // for a photo runs until its answer, which comes after its check.
    SideThread checker;
    // set on the checker's thread, read after a wait() for it
    std::optional<int> status;
    while (const std::optional<QString> path = requests.next()) {
        // the checker first: it hands the copy before to the namer
        const bool ahead = checker.busy() || namer.busy();
        std::optional<UncheckedCopy> unchecked;
        std::optional<FailureCause> failure;
        try {
            unchecked.emplace(write_copy(to_path(*path)));
        } catch (...) {
            failure = cause_of_current_exception();
        }
        checker.wait();
        if (status)
            return *status;
        if (failure)
            return hand_over(*path, std::nullopt, failure, ahead).value_or(1);
        checker.start([&, path = *path, ahead,
                       unchecked = std::make_shared<std::optional<UncheckedCopy>>(std::move(unchecked))] {
            status = hand_over(path, std::move(*unchecked), std::nullopt, ahead);
        });
    }
    checker.wait();
    if (status)
        return *status;
    return namer.wait() ? 0 : stopped_status();
}

int serve_conversions()
{
    return serve_conversions([](const std::filesystem::path&, PreparedCopy& copy) { copy.name(); });
}

}  // namespace quorvel
