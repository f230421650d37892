/*
 * Succeeds only when both Qt's buffer and the system's own cached data have been pushed out.
 */
#include "disk_sync.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace quorvel {

bool sync_to_disk(QFileDevice& file)
{
    if (!file.flush())
        return false;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#else
    int result = 0;
    // A signal can interrupt the call, so EINTR repeats it.
    do {
        result = ::fdatasync(file.handle());
    } while (result != 0 && errno == EINTR);
    return result == 0;
#endif
}

}  // namespace quorvel
