#include "early_writeback.h"

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#endif

namespace quorvel {

bool start_writeback(QFileDevice& file)
{
    if (!file.flush())
        return false;
#ifdef __linux__
    int result = 0;
    do {
        result = ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } while (result != 0 && errno == EINTR);
    // file systems without it (ENOSYS, ESPIPE, EINVAL) are left to the flush
    return result == 0 || errno != EIO;
#else
    return true;
#endif
}

}  // namespace quorvel
