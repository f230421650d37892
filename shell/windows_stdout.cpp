#include "windows_stdout.h"

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace quorvel {

void follow_redirected_stdout()
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)
        return;

    // Already tied (the runtime does so for handles passed its own way).
    // Without a console, _fileno gives -2 and _get_osfhandle(1) gives -2.
    const int current = _fileno(stdout);
    if (current >= 0 && _get_osfhandle(current) == reinterpret_cast<intptr_t>(handle))
        return;

    // stdout needs a descriptor of its own before one can be put under it.
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "NUL", "w", stdout) != 0)
        return;
    const int redirected = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (redirected < 0)
        return;
    // `redirected` stays open: closing it would close the process's standard
    // output handle, which _dup2 only duplicated.
    _dup2(redirected, _fileno(stdout));
}

}  // namespace quorvel

#endif
