"""The line side of a run: a pseudo-terminal whose master this harness writes, the data
patterns, the feeding loop with its probe keys, and the check of a program's log.

The program under test opens the slave as its serial port. The harness keeps the slave
open too (never reading it), so the pty does not hang up while the program opens and
closes it. A pty has no baud rate: the pace is set by how fast the harness writes, and
when the program does not read, the pty's buffer (some 4 to 20 KB) fills and the writes
wait. So "flat out" measures what the program takes in, not what a line could bring."""

import errno
import fcntl
import hashlib
import os
import re
import select
import struct
import termios
import time
import tty

CHUNK = 64 * 1024


class Pattern:
    """An endless stream: one block repeated."""

    def __init__(self, name):
        if name == "text":
            # 97 lines of 78 printable characters and CR LF, each line's characters
            # shifted against the last, so that no two neighbouring lines look alike.
            lines = (bytes(0x20 + (row * 7 + col) % 95 for col in range(78)) + b"\r\n"
                     for row in range(97))
            self.block = b"".join(lines)
        elif name == "bytes":
            self.block = bytes(range(256))
        else:
            raise ValueError("unknown pattern " + name)
        self.name = name
        repeats = (CHUNK + 2 * len(self.block)) // len(self.block) + 1
        self.window = memoryview(self.block * repeats)

    def slice(self, offset, count):
        """count bytes of the stream from offset (count at most CHUNK)."""
        start = offset % len(self.block)
        return self.window[start:start + count]

    def expected(self, offset, count):
        """The stream's bytes from offset, any count."""
        out = bytearray()
        while len(out) < count:
            piece = self.slice(offset + len(out), min(CHUNK, count - len(out)))
            out += piece
        return bytes(out)


class PtyPair:
    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        tty.setraw(self.slave)
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def queued(self):
        """Bytes written into the master that the program has not read yet."""
        raw = fcntl.ioctl(self.slave, termios.TIOCINQ, struct.pack("i", 0))
        return struct.unpack("i", raw)[0]

    def read_back(self):
        """What the program wrote to its port since the last call (never blocks)."""
        data = b""
        while True:
            try:
                piece = os.read(self.master, 65536)
            except OSError as error:
                if error.errno in (errno.EAGAIN, errno.EIO):
                    return data
                raise
            if not piece:
                return data
            data += piece

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Probes:
    """Keys typed into the program, each timed until its byte comes out of the master."""

    KEYS = "gjkmnpvw"

    def __init__(self, send_key):
        self.send_key = send_key
        self.pending = {}
        self.latencies = []
        self.sent = 0
        self.lost = 0

    def send(self, now):
        key = self.KEYS[self.sent % len(self.KEYS)]
        if key in self.pending:          # its earlier turn never came back
            self.lost += 1
        self.pending[key] = now
        self.sent += 1
        self.send_key(key)

    def seen(self, data, now):
        for key in list(self.pending):
            if key.encode() in data:
                self.latencies.append(now - self.pending.pop(key))

    def give_up(self):
        self.lost += len(self.pending)
        self.pending.clear()


def feed(pty, pattern, pace, seconds, probes=None, probe_every=2.0, tick=0.001, sample=None):
    """Writes pattern into the master for seconds: at pace bytes per second (one write per
    tick of what has come due), with pace None as fast as the program reads, with pace 0
    not at all (the port open and quiet). Types a probe key every probe_every seconds from
    the first second on and calls sample(t) once a second. Returns what was written and
    when."""
    master = pty.master
    written = 0
    back = 0
    t0 = time.monotonic()
    next_probe = 1.0 if probes is not None else float("inf")
    next_sample = 1.0 if sample is not None else float("inf")
    while True:
        now = time.monotonic() - t0
        if now >= seconds:
            break
        if pace == 0:
            want = 0
            wait = 0.1
        elif pace:
            # what was due at the start of this tick; the next write comes a tick later
            ticks = int(now / tick)
            want = min(int(pace * ticks * tick) - written, CHUNK)
            wait = (ticks + 1) * tick - now
        else:
            want = CHUNK
            wait = 0.05
        wait = max(0.0, min(wait, next_probe - now, next_sample - now, seconds - now))
        readable, writable, _ = select.select([master], [master] if want > 0 else [], [], wait)
        now = time.monotonic() - t0
        if readable:
            data = pty.read_back()
            back += len(data)
            if probes is not None and data:
                probes.seen(data, now)
        if writable:
            try:
                written += os.write(master, pattern.slice(written, want))
            except BlockingIOError:
                pass
        if now >= next_probe:
            probes.send(time.monotonic() - t0)
            next_probe += probe_every
        if now >= next_sample:
            sample(now)
            next_sample += 1.0
    elapsed = time.monotonic() - t0
    return {"written": written, "seconds": elapsed, "queued_at_end": pty.queued(),
            "bytes_back": back, "t0": t0}


def drain(pty, t0, probes=None, timeout=30.0):
    """Waits until the program has read everything written, answering probes meanwhile.
    Returns whether it did within timeout."""
    deadline = time.monotonic() + timeout
    empty_since = None
    while time.monotonic() < deadline:
        readable, _, _ = select.select([pty.master], [], [], 0.02)
        if readable:
            data = pty.read_back()
            if probes is not None and data:
                probes.seen(data, time.monotonic() - t0)
        if pty.queued() == 0:
            if empty_since is None:
                empty_since = time.monotonic()
            elif time.monotonic() - empty_since >= 0.2:
                return True
        else:
            empty_since = None
    return False


def listen(pty, t0, probes, seconds, done=None):
    """Reads what the program writes to its port for seconds, or until done() is true,
    timing probe keys that arrive."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not (done is not None and done()):
        readable, _, _ = select.select([pty.master], [], [], 0.05)
        if readable:
            data = pty.read_back()
            if probes is not None and data:
                probes.seen(data, time.monotonic() - t0)


def compare_log(path, pattern, sent, header=None):
    """Whether the log at path holds exactly the sent bytes of the stream (after a header
    matching the regular expression header, which is taken off first)."""
    result = {"log_bytes": 0, "log_exact": False, "log_first_difference": None}
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
            skip = 0
            if header is not None:
                match = re.match(header, head)
                skip = match.end() if match else 0
            f.seek(skip)
            result["log_header_bytes"] = skip
            offset = 0
            digest = hashlib.sha256()
            while True:
                piece = f.read(1 << 20)
                if not piece:
                    break
                digest.update(piece)
                if result["log_first_difference"] is None:
                    want = pattern.expected(offset, len(piece)) if offset < sent else b""
                    want = want[:max(0, sent - offset)]
                    if piece != want:
                        at = next((i for i in range(min(len(piece), len(want)))
                                   if piece[i] != want[i]), min(len(piece), len(want)))
                        result["log_first_difference"] = offset + at
                offset += len(piece)
    except FileNotFoundError:
        result["log_missing"] = True
        return result
    result["log_bytes"] = offset
    if result["log_first_difference"] is None and offset < sent:
        result["log_first_difference"] = offset
    result["log_exact"] = offset == sent and result["log_first_difference"] is None
    result["log_sha256"] = digest.hexdigest()
    return result
