/*
 * Makes plain, durable copies of photos under their converted names, as the yardstick for the
 * conversion's speed. In the two-thread form the calling thread runs start_copy and passes each
 * UnnamedCopy to a NamingThread, whose thread runs flush_and_name; a one-place slot guarded by a
 * mutex joins them and carries failures back. The serial form does the same job file by file
 * through Qt.
 */
#include "floor_copy.h"

#include "converted_copy.h"
#include "file_range_copy.h"
#include "path_text.h"

#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quorvel::bench {
namespace {

// Reads errno, so call it directly after the system call that failed.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file)
{
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

// Owns one file descriptor, -1 meaning none. It can be moved but not copied, so each descriptor is
// closed once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The swap leaves the old descriptor with other, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A whole copy waiting for its flush and its name.
struct UnnamedCopy {
    Descriptor fd;
    std::filesystem::path name;
    // where the file system has no unnamed files; empty otherwise
    std::filesystem::path temporary;
};

std::filesystem::path unique_name_beside(const std::filesystem::path& name)
{
    // The process id separates processes and the counter separates calls within one, from either
    // thread.
    static std::atomic<unsigned> count{0};
    return name.string() + ".floor-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

UnnamedCopy start_copy(const std::filesystem::path& file)
{
    const Descriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0)
        fail("cannot read", file);
    UnnamedCopy copy{Descriptor(), converted_copy_path(file), {}};
    // The unnamed file is opened in the folder of the final name because a link cannot cross file
    // systems.
    copy.fd = Descriptor(::open(copy.name.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (copy.fd.get() < 0) {
        copy.temporary = unique_name_beside(copy.name);
        copy.fd = Descriptor(::open(copy.temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (copy.fd.get() < 0)
            fail("cannot create the copy of", file);
    }
    // fchmod ignores the umask, so the copy gets exactly the source's permission bits; the mask
    // strips the file type from st_mode.
    if (::fchmod(copy.fd.get(), status.st_mode & 07777) != 0)
        fail("cannot set the permissions of the copy of", file);
    // One call may move less than asked, hence the loop. The null offsets make both descriptors
    // advance their own positions. A result of 0 means the source ended before the size fstat
    // gave, and counts as failure.
    for (off_t left = status.st_size; left > 0;) {
        const ssize_t moved = ::copy_file_range(source.get(), nullptr, copy.fd.get(), nullptr,
                                                static_cast<size_t>(left), 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            fail("cannot copy", file);
        left -= moved;
    }
    // Starts writing the whole file to disk without waiting for it, so the later fdatasync has
    // less left to do. Errors other than EIO are passed over, since this is only a head start and
    // fdatasync does the real flush.
    if (::sync_file_range(copy.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO)
        fail("cannot write the copy of", file);
    return copy;
}

void flush_and_name(UnnamedCopy& copy)
{
    // The flush comes before the name, so the final name never points to data that is not yet on
    // disk.
    if (::fdatasync(copy.fd.get()) != 0)
        fail("cannot flush", copy.name);
    if (!copy.temporary.empty()) {
        if (::rename(copy.temporary.c_str(), copy.name.c_str()) != 0)
            fail("cannot name", copy.name);
        return;
    }
    // An unnamed file is given its name by linking through its /proc entry; AT_SYMLINK_FOLLOW
    // makes the link go to the file itself and not to the /proc symlink.
    const std::string self = "/proc/self/fd/" + std::to_string(copy.fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, copy.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    // an earlier copy holds the name: link beside it, then replace it
    const std::filesystem::path beside = unique_name_beside(copy.name);
    // linkat does not replace an existing name, but rename does, in one step. Errors other than
    // EEXIST go straight to fail.
    if (errno != EEXIST || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        ::rename(beside.c_str(), copy.name.c_str()) != 0)
        fail("cannot name", copy.name);
}

// The second thread: flushes and names one copy at a time.
class NamingThread {
public:
    NamingThread() : thread_([this] { serve(); }) {}
    ~NamingThread()
    {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        // serve leaves only once the slot is empty, so a copy already handed over is still flushed
        // and named before the join returns.
        thread_.join();
    }

    // Waits until the copy before is named, then hands this one over.
    void hand(UnnamedCopy copy)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !in_hand_; });
        rethrow_failure();
        in_hand_.emplace(std::move(copy));
        changed_.notify_all();
    }

    void finish()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !in_hand_; });
        rethrow_failure();
    }

private:
    void rethrow_failure()
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ending_ || in_hand_; });
            if (!in_hand_)
                return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                // Runs without the lock so the other thread can wait meanwhile. The slot is not
                // touched by others while it is full: hand and finish both wait for it to empty.
                flush_and_name(*in_hand_);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            // The first failure is kept and a later one dropped.
            failure_ = failure_ ? failure_ : failure;
            in_hand_.reset();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<UnnamedCopy> in_hand_;
    std::exception_ptr failure_;
    bool ending_ = false;
    // Declared last so that the mutex, the slot and the flags exist before serve starts using
    // them.
    std::thread thread_;
};

}  // namespace

void copy_in_two_threads(std::span<const std::filesystem::path> files)
{
    NamingThread namer;
    for (const auto& file : files)
        namer.hand(start_copy(file));
    // Needed for the last copy's failure, which no further hand would report and the destructor
    // does not throw.
    namer.finish();
}

void copy_to_converted_name(const std::filesystem::path& file)
{
    QFile source(to_qstring(file));
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.string());
    QSaveFile copy(to_qstring(converted_copy_path(file)));
    if (!copy.open(QIODevice::WriteOnly) || !copy.setPermissions(source.permissions()))
        throw std::runtime_error("cannot create the copy of " + file.string());
    append_file_range(source, 0, source.size(), copy);
    // Until commit, the data sits in QSaveFile's temporary file; an exception before this point
    // discards it and leaves an earlier copy under the name alone.
    if (!copy.commit())
        throw std::runtime_error("cannot save the copy of " + file.string());
}

}  // namespace quorvel::bench
