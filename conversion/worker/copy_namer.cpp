#include "copy_namer.h"

#include "failure_cause_of.h"

#include <stdexcept>

namespace quorvel {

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
    return in_hand_.has_value();
}

bool CopyNamer::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !in_hand_; });
    return !failed_;
}

void CopyNamer::hand(const std::filesystem::path& file, PreparedCopy copy)
{
    const std::lock_guard lock(mutex_);
    if (in_hand_ || failed_)
        throw std::logic_error("a copy is handed over only once the one before is named");
    in_hand_.emplace(file, std::move(copy));
    changed_.notify_all();
}

void CopyNamer::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || in_hand_; });
        if (!in_hand_)
            return;
        std::optional<PreparedCopy> copy(std::move(in_hand_->second));
        const std::filesystem::path file = in_hand_->first;
        lock.unlock();
        std::optional<FailureCause> failure;
        try {
            name_(file, *copy);
        } catch (...) {
            failure = cause_of_current_exception();
        }
        // a copy that failed leaves nothing behind before anyone hears of it
        copy.reset();
        named_(failure);
        lock.lock();
        failed_ = failed_ || failure.has_value();
        in_hand_.reset();
        changed_.notify_all();
    }
}

}  // namespace quorvel
