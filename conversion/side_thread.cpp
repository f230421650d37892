/*
 * Keeps one thread waiting for work: start() stores a task under the mutex, serve() runs it
 * unlocked, and wait() blocks until it ends and rethrows its exception.
 */
#include "side_thread.h"

#include <stdexcept>
#include <utility>

namespace quorvel {

SideThread::SideThread() : thread_([this] { serve(); }) {}

SideThread::~SideThread()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void SideThread::start(std::function<void()> task)
{
    const std::lock_guard lock(mutex_);
    if (running_)
        throw std::logic_error("a side thread takes one task at a time");
    task_ = std::move(task);
    failure_ = nullptr;
    running_ = true;
    changed_.notify_all();
}

void SideThread::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
    // Handing the exception over clears it, so a second wait() returns normally.
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool SideThread::busy()
{
    const std::lock_guard lock(mutex_);
    return running_;
}

void SideThread::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || task_; });
        // Ending alone does not stop the loop: a task already stored runs first.
        if (!task_)
            return;
        const std::function<void()> task = std::move(task_);
        // Moving leaves a std::function in an unspecified state, so it is emptied by hand; a
        // leftover would run again.
        task_ = nullptr;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace quorvel
