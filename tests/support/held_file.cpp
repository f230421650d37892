#include "held_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace quorvel::test {

HeldFile::HeldFile(const std::filesystem::path& file)
{
    // The opener's wait starts with SIGIO to the holder, whose default
    // action would end the test; opened() asks the lease instead.
    std::signal(SIGIO, SIG_IGN);
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
        const int error = errno;
        if (fd_ >= 0)
            ::close(fd_);
        throw std::system_error(error, std::generic_category(), "no lease on " + file.string());
    }
}

HeldFile::~HeldFile()
{
    let_go();
}

bool HeldFile::opened() const
{
    // while a lease is being broken, it reports what it is broken down to:
    // a read lease for an opener that reads
    return fd_ >= 0 && fcntl(fd_, F_GETLEASE) != F_WRLCK;
}

void HeldFile::let_go()
{
    if (fd_ < 0)
        return;
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quorvel::test
