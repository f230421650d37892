#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel {

// A thread kept for one task at a time, handed over by the thread that owns
// it, so that a task beside that thread's own work costs a wake-up rather
// than a new thread.
class SideThread {
public:
    SideThread();
    // Waits for the task in hand, if any.
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Starts `task`; the one before must have been waited for.
    void start(std::function<void()> task);

    // Waits for the task, then throws what it threw, if anything.
    void wait();

    // Whether a task has been started and not yet finished.
    bool busy();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool running_ = false;
    bool ending_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace quorvel
