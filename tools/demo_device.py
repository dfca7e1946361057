#!/usr/bin/env python3
"""A pretend serial instrument on a pseudo-terminal, for trying kavlon without hardware.

It prints the device path to use (the pty's slave), echoes every byte it receives and
sends a line of readings every second. With a command after "--" it runs that command
with {dev} replaced by the device path and stops when the command ends:

    tools/demo_device.py -- env KAVLON_COM1={dev} build/kavlon
"""

import argparse
import math
import os
import select
import subprocess
import sys
import time
import tty


def reading(n):
    """The n-th line of readings: slowly wandering temperature, voltage and current."""
    t = 21.4 + 0.6 * math.sin(n / 7.0)
    u = 3.30 + 0.02 * math.sin(n / 3.0)
    i = 12 + round(3 * math.sin(n / 5.0))
    return "T=%.1f C  U=%.2f V  I=%d mA\r\n" % (t, u, i)


def write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
        except BlockingIOError:
            select.select([], [fd], [], 0.1)
            continue
        data = data[n:]


def serve(master, period, child, count):
    sent = 0
    next_reading = time.monotonic() + period
    while child is None or child.poll() is None:
        timeout = max(0.0, next_reading - time.monotonic())
        if child is not None:
            timeout = min(timeout, 0.2)
        ready, _, _ = select.select([master], [], [], timeout)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:  # the slave side is gone for good
                data = b""
            if data:
                write_all(master, data)
        if time.monotonic() >= next_reading:
            write_all(master, reading(sent).encode("latin-1"))
            sent += 1
            next_reading += period
            if count and sent >= count and child is None:
                return 0
    return child.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--period", type=float, default=1.0,
                        help="seconds between two lines of readings (default 1)")
    parser.add_argument("--count", type=int, default=0,
                        help="stop after this many lines (default: run until killed)")
    parser.add_argument("command", nargs=argparse.REMAINDER,
                        help="-- a command to run, {dev} replaced by the device path")
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    master, slave = os.openpty()
    # Raw from the start, so the line discipline never echoes our own readings back.
    tty.setraw(slave)
    path = os.ttyname(slave)
    print(path, flush=True)
    # The slave stays open here so the line does not hang up while the terminal program
    # closes and reopens it (changing speed or port).
    os.set_blocking(master, False)

    child = None
    if command:
        child = subprocess.Popen([part.replace("{dev}", path) for part in command])
    try:
        return serve(master, args.period, child, args.count)
    except KeyboardInterrupt:
        return 0
    finally:
        if child is not None and child.poll() is None:
            child.terminate()
            child.wait()
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
