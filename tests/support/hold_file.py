#!/usr/bin/env python3
"""Holds a file shut: whoever opens it waits, in the kernel, until it is let go.

Takes a write lease on FILE (the caller must own it, and no other process may
have it open), then writes "held" to standard output. When another process
opens the file, the kernel tells this one and makes the opener wait: this
writes "opened" then. SIGUSR1 lets the file go, and the opener goes on; so
does the end of this process. The kernel itself lets go after
/proc/sys/fs/lease-break-time seconds (45 by default), so no opener waits
longer than that.

Usage: hold_file.py FILE
Exit status 77 where the file system takes no leases.
"""
import fcntl
import os
import signal
import sys


def main():
    path = sys.argv[1]
    let_go = False

    def on_let_go(*_):
        nonlocal let_go
        let_go = True

    # the opener's wait starts with a signal to the holder, whose default
    # action would end it
    signal.signal(signal.SIGIO, lambda *_: print("opened", flush=True))
    signal.signal(signal.SIGUSR1, on_let_go)
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
    except OSError as error:
        print(f"no lease on {path}: {error}", file=sys.stderr)
        return 77
    print("held", flush=True)
    while not let_go:
        signal.pause()
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
    os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
