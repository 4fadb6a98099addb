#!/usr/bin/env python3
"""A process of the user's session racing a setup from the Linux side.

link_racer.py TEMP TRIGGER NAME TARGET KIND REPORT

Watches TEMP/tmp_vel (and TEMP, for a tmp_vel made anew) with inotify. As
soon as a file named TRIGGER is created in tmp_vel, it makes TEMP/tmp_vel/NAME
a link to TARGET (KIND "symbolic" or "hard"), then writes into REPORT "acted"
when the link was made, or "lost: <reason>" when it could not be (NAME was
there already). "timeout" after two minutes without the trigger.
"""
import ctypes
import os
import select
import struct
import sys
import time

IN_CREATE = 0x100
IN_MOVED_TO = 0x80
IN_ISDIR = 0x40000000


def main():
    temp, trigger, name, target, kind, report = sys.argv[1:7]
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    if fd < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1")
    folder = os.path.join(temp, "tmp_vel")
    watches = {}

    def watch(path):
        wd = libc.inotify_add_watch(fd, path.encode(), IN_CREATE | IN_MOVED_TO)
        if wd >= 0:
            watches[wd] = path

    watch(temp)
    if os.path.isdir(folder):
        watch(folder)
    # Ready: the test starts the setup once this file exists.
    with open(report + ".ready", "w") as ready:
        ready.write("ready\n")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 1.0)[0]:
            continue
        data = os.read(fd, 65536)
        at = 0
        while at < len(data):
            wd, mask, _, length = struct.unpack_from("iIII", data, at)
            event = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            where = watches.get(wd)
            if where == temp and event == "tmp_vel" and mask & IN_ISDIR:
                watch(folder)
            elif where == folder and event == trigger:
                link = os.path.join(folder, name)
                try:
                    if kind == "hard":
                        os.link(target, link)
                    else:
                        os.symlink(target, link)
                    outcome = "acted"
                except OSError as error:
                    outcome = "lost: %s" % error
                with open(report, "w") as out:
                    out.write(outcome + "\n")
                return
    with open(report, "w") as out:
        out.write("timeout\n")


if __name__ == "__main__":
    main()
