"""What /proc says about a process and the processes it started: CPU time, memory, open files."""

import os

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    """Fields of /proc/PID/stat after the command name (index 0 is the state), or None."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            raw = f.read().decode("latin-1")
    except OSError:
        return None
    # The command name may hold spaces and parentheses; it ends at the last ')'.
    return raw[raw.rfind(")") + 2:].split()


def is_running(pid):
    fields = _stat_fields(pid)
    return fields is not None and fields[0] not in ("Z", "X")


def _children(pid):
    kids = []
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return kids
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                kids.extend(int(k) for k in f.read().split())
        except OSError:
            pass
    return kids


def process_tree(root):
    """root and every process below it that is still there."""
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if os.path.isdir("/proc/%d" % pid):
            found.append(pid)
            todo.extend(_children(pid))
    return found


class CpuClock:
    """CPU seconds used by a process and those it started, counted from construction.

    seconds(): the time each thread ran, in nanoseconds, from /proc/PID/task/TID/schedstat;
    a thread or process that ends between two readings keeps its last figure, so only its
    last moments can be missed. seconds_from_stat(): user + system time from /proc/PID/stat,
    which counts ended threads too but in clock ticks of 10 ms: the cross-check."""

    def __init__(self, root):
        self.root = root
        self.threads = {}
        self.ticks = {}
        self.start_threads, self.start_ticks = self._read()

    def _read(self):
        for pid in process_tree(self.root):
            fields = _stat_fields(pid)
            if fields is None:
                continue
            self.ticks[pid] = int(fields[11]) + int(fields[12])
            try:
                tids = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for tid in tids:
                try:
                    with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                        self.threads[(pid, tid)] = int(f.read().split()[0]) / 1e9
                except (OSError, ValueError, IndexError):
                    pass
        return sum(self.threads.values()), sum(self.ticks.values()) / TICKS_PER_SECOND

    def seconds(self):
        by_thread, by_ticks = self._read()
        if not self.threads:                   # a kernel without schedstat files
            return by_ticks - self.start_ticks
        return by_thread - self.start_threads

    def seconds_from_stat(self):
        return self._read()[1] - self.start_ticks


def _status_kib(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def rss_mb(root):
    """Resident memory of the tree now, in MB (10^6 bytes)."""
    return sum(_status_kib(pid, "VmRSS:") for pid in process_tree(root)) * 1024 / 1e6


def peak_rss_mb(root):
    """Highest resident memory each process of the tree reached, summed, in MB."""
    return sum(_status_kib(pid, "VmHWM:") for pid in process_tree(root)) * 1024 / 1e6


def holders(path, pids):
    """Those of pids that have path open."""
    found = []
    for pid in pids:
        folder = "/proc/%d/fd" % pid
        try:
            fds = os.listdir(folder)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(os.path.join(folder, fd)) == path:
                    found.append(pid)
                    break
            except OSError:
                pass
    return found
