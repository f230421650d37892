#include "conversion_worker.h"

#include "converted_copy.h"
#include "failure_cause_of.h"
#include "path_text.h"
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

}  // namespace

int serve_conversions()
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
    while (const std::optional<QString> path = requests.next()) {
        try {
            convert_file(to_path(*path), [] { answer(protocol::writing); });
        } catch (...) {
            // both bytes in one write: the pipe passes them on together
            const char failure[] = {protocol::failed, protocol::code_of(cause_of_current_exception())};
            write_answer(failure, sizeof failure);
            return 1;
        }
        answer(protocol::converted);
    }
    return 0;
}

}  // namespace quorvel
