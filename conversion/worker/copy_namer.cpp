/*
 * Names copies in the order they are handed over, on one thread with two slots: in_hand_ for the
 * copy at work, next_ for the one behind it. hand() fills the first free slot, and serve() moves
 * next_ up afterwards. The first failure or refused start sets failed_ for good, and hand() then
 * takes nothing more.
 */
#include "copy_namer.h"

#include "failure_cause_of.h"

namespace quorvel {

// thread_ is declared last in the class, so serve() finds the other members already built.
CopyNamer::CopyNamer(NameCopy name, std::function<void(std::optional<FailureCause>)> named)
    : name_(std::move(name)), named_(std::move(named)), thread_([this] { serve(); })
{
}

CopyNamer::~CopyNamer()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

bool CopyNamer::busy()
{
    const std::lock_guard lock(mutex_);
    return in_hand_.has_value() || next_.has_value();
}

bool CopyNamer::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !in_hand_ && !next_; });
    return !failed_;
}

bool CopyNamer::hand(const std::filesystem::path& file, PreparedCopy copy, Start start)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !next_ || failed_; });
    // once one has failed, `copy` goes away unnamed as this returns
    if (failed_)
        return false;
    (in_hand_ ? next_ : in_hand_).emplace(Handed{file, std::move(copy), std::move(start)});
    changed_.notify_all();
    return true;
}

void CopyNamer::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || in_hand_; });
        if (!in_hand_)
            return;
        // Only the contents move out: in_hand_ stays set, so busy() and wait() still count this
        // copy and hand() queues behind it.
        std::optional<PreparedCopy> copy(std::move(in_hand_->copy));
        const std::filesystem::path file = in_hand_->file;
        const Start start = std::move(in_hand_->start);
        lock.unlock();
        const bool started = start();
        std::optional<FailureCause> failure;
        if (started) {
            try {
                name_(file, *copy);
            } catch (...) {
                failure = cause_of_current_exception();
            }
        }
        // a copy that failed, or was dropped, leaves nothing behind before
        // anyone hears of it
        copy.reset();
        if (started)
            named_(failure);
        lock.lock();
        failed_ = failed_ || failure.has_value() || !started;
        // Emptied only after named_ has returned, so wait() cannot return before the outcome is
        // told.
        in_hand_.reset();
        if (next_) {
            // the copy waiting behind a failed one goes away unnamed
            if (!failed_)
                in_hand_ = std::move(next_);
            // A moved-from optional still holds a value; left set, next_ would keep wait()
            // blocked.
            next_.reset();
        }
        changed_.notify_all();
    }
}

}  // namespace quorvel
