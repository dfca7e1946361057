#!/usr/bin/env python3
"""Kavlon under load, side by side with the serial terminals installed on this machine.

Each cell of a sitting is one program, one pace, one pattern: the program opens the
slave of a fresh pseudo-terminal as its port, on an X server of its own (Xvfb; picocom:
a tmux server of its own), logs to a file, and the harness writes the pattern into the
master at the pace (11520 B/s is a 115200-baud line, 92160 B/s one at 921600 baud), flat
out, or not at all (idle: no byte and no key, the program left alone). Measured per cell:

  - CPU of the program and of its display server, from the first byte until the program
    has read the last and calmed down, per MB fed;
  - flat out, how many MB per second the program took in;
  - resident memory: the peak, and whether it stayed flat over the feed's second half;
  - key to port: every 2 s a probe key is typed into the program's window (XTEST) or
    pane (tmux send-keys), and timed until its byte comes out of the master;
  - repaints a second during the feed (an X program: drawing bursts on its display,
    through the DAMAGE extension);
  - the log, byte for byte against what was fed.

Programs: kavlon (build/kavlon of this repository, or --kavlon), kavlon-16mi (the same
binary with a scroll-back of 16 Mi units kept in the cell's own settings folder), and of
gtkterm, cutecom, putty and picocom those that are installed; the others are named and
left out. At the
idle pace bare-qt, a plain Qt window with a 36 ms timer (kavlon_idle_window of
build-bench/, or --idle-window), is the yardstick Kavlon at rest is held to: the table
gives kavlon's idle CPU over bare-qt's from the same repetition. Results
go to a folder under $TMPDIR (one JSON object per cell in results.jsonl, the table in
table.md); the table is printed at the end.

  bench/load/loadbench.py                         # 20 s per cell, one repetition
  bench/load/loadbench.py --reps 2 --seconds 60   # longer
  bench/load/loadbench.py --programs kavlon --paces 11520 --patterns text
  bench/load/loadbench.py --programs kavlon,bare-qt --paces idle --seconds 30 --reps 2
  bench/load/loadbench.py --programs kavlon,kavlon-16mi --paces 11520,flat --patterns text
  bench/load/loadbench.py --table RESULTS.jsonl   # the table of an earlier sitting

bench/load/setup.sh installs the tools it needs; docs/performance.md says more.
"""

import argparse
import json
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True        # no cache folders in the source tree
import damage
import feed
import procfs
import programs
import table
import xdisplay

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KAVLON = os.path.join(HERE, "..", "..", "build", "kavlon")
DEFAULT_IDLE_WINDOW = os.path.join(HERE, "..", "..", "build-bench", "bench", "kavlon_idle_window")
# An idle cell starts counting only this long after the program's setup, so that what the
# setup left running (a closing menu, a file dialog's helpers) is over.
IDLE_CALM_SECONDS = 2.0


class Cell:
    """One program at one pace and pattern: the things its steps share."""

    def __init__(self, number, sitting_work, program, pace, pattern, rep):
        self.program = program
        self.pace = pace
        self.pattern = pattern
        self.rep = rep
        self.sitting_work = sitting_work
        self.work = os.path.join(sitting_work, "cells", "%03d-%s-%s-%s" % (
            number, program.name, pattern, "flat" if pace is None else pace))
        os.makedirs(self.work)
        self.pty = None
        self.log = None
        self.pid = None
        self.window = None
        self.xserver = None
        self.xdo = None
        self.keys = None
        self.paints = None
        self.display_pid = None
        self.tmux_socket = "kavlon-loadbench-%d-%d" % (os.getpid(), number)
        self.tmux_target = "load"
        self.process = None

    def tmux_command(self, *args, wait=True):
        argv = ["tmux", "-L", self.tmux_socket] + list(args)
        if wait:
            return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout
        subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return ""


def program_environment(cell, shim):
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LD_PRELOAD", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    runtime = os.path.join(cell.work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = runtime
    env["NO_AT_BRIDGE"] = "1"            # GTK: no accessibility bus to look for
    if cell.xserver is not None:
        env["DISPLAY"] = cell.xserver.display
    env.update(cell.program.environment(cell))
    if cell.program.needs_shim:
        env["LD_PRELOAD"] = shim
    return env


def start_program(cell, shim):
    program = cell.program
    env = program_environment(cell, shim)
    argv = program.command(cell)
    if program.mode == "x":
        output = open(os.path.join(cell.work, program.name + ".out"), "wb")
        cell.process = subprocess.Popen(argv, env=env, cwd=cell.work, stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=output, start_new_session=True)
        output.close()
        cell.pid = cell.process.pid
        cell.display_pid = cell.xserver.pid
    else:
        subprocess.run(["tmux", "-L", cell.tmux_socket, "-f", "/dev/null", "new-session", "-d",
                        "-s", cell.tmux_target, "-x", "100", "-y", "30",
                        "exec " + shlex.join(argv)], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cell.pid = int(cell.tmux_command("list-panes", "-t", cell.tmux_target, "-F",
                                         "#{pane_pid}").split()[0])
        cell.display_pid = int(cell.tmux_command("display-message", "-p", "-t",
                                                 cell.tmux_target, "#{pid}").split()[0])


def end_program(cell):
    """Asks the program to end, then ends by signal what is left of the processes this
    cell started. Returns how the program ended."""
    ended = "by itself"
    if cell.pid is not None and procfs.is_running(cell.pid):
        ended = "when asked"
        try:
            cell.program.quit(cell)
        except Exception as error:          # a failed quit is ended by signal below
            print("  quitting %s: %s" % (cell.program.name, error), file=sys.stderr)
        if cell.pty is not None:
            feed.listen(cell.pty, 0, None, 5.0, lambda: not procfs.is_running(cell.pid))
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        if cell.pid is None or not procfs.is_running(cell.pid):
            break
        ended = "by " + signal_number.name
        for pid in reversed(procfs.process_tree(cell.pid)):
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and procfs.is_running(cell.pid):
            time.sleep(0.1)
    if cell.process is not None:
        cell.process.wait()
    if cell.program.mode == "tmux":
        cell.tmux_command("kill-server")
    if cell.keys is not None:
        cell.keys.close()
    if cell.paints is not None:
        cell.paints.close()
        cell.paints = None
    if cell.xserver is not None:
        cell.xserver.stop()
    return ended


def wait_log_written(path, expected, t_limit=15.0, quiet=1.5):
    """Waits until the log holds expected bytes (None: a length not known beforehand), or
    has not grown for quiet seconds: a program may keep its last bytes until it ends."""
    size, changed = -1, time.monotonic()
    deadline = time.monotonic() + t_limit
    while time.monotonic() < deadline:
        now_size = os.path.getsize(path) if os.path.exists(path) else -1
        if expected is not None and now_size >= expected:
            return
        if now_size != size:
            size, changed = now_size, time.monotonic()
        elif time.monotonic() - changed >= quiet:
            return
        time.sleep(0.1)


def run_cell(cell, shim, seconds, probe_every, tick, keep_logs):
    program = cell.program
    record = {"program": program.name, "pattern": cell.pattern, "pace": cell.pace,
              "rep": cell.rep, "seconds": seconds}
    pattern = feed.Pattern(cell.pattern)
    fed = None
    cell.pty = feed.PtyPair()
    try:
        if program.mode == "x":
            cell.xserver = xdisplay.XServer()
            cell.xdo = xdisplay.XdoTool(cell.xserver.display)
        cell.log = program.log_file(cell)
        if cell.log is not None and os.path.exists(cell.log):
            os.unlink(cell.log)
        program.prepare(cell)
        start_program(cell, shim)
        program.setup(cell)
        if program.mode == "x":
            cell.keys = xdisplay.probe_keys(cell.xserver.display)
            record["probe_keys_by"] = type(cell.keys).__name__
            try:
                cell.paints = damage.PaintCounter(cell.xserver.display)
            except (OSError, AttributeError, RuntimeError) as error:
                record["paints_unknown"] = str(error)
        time.sleep(IDLE_CALM_SECONDS if cell.pace == 0 else 0.5)
        record["setup_bytes_to_port"] = len(cell.pty.read_back())

        program_cpu = procfs.CpuClock(cell.pid)
        display_cpu = procfs.CpuClock(cell.display_pid)
        samples = []

        def sample(t):
            samples.append({"t": round(t, 2), "rss_mb": round(procfs.rss_mb(cell.pid), 2),
                            "program_cpu_s": round(program_cpu.seconds(), 3),
                            "display_cpu_s": round(display_cpu.seconds(), 3)})

        probes = feed.Probes(lambda key: program.probe(cell, key))
        # Idle is the program left alone: a key would be work of its own, at a cost
        # close to what an idle cell measures.
        typing = None if cell.pace == 0 else probes
        record["load_average"] = round(os.getloadavg()[0], 2)
        own = os.times()
        fed = feed.feed(cell.pty, pattern, cell.pace, seconds, typing, probe_every, tick, sample)
        own_after = os.times()
        record["harness_core_pct"] = round(100 * (own_after.user + own_after.system - own.user
                                                  - own.system) / fed["seconds"], 1)
        feed_program_cpu = program_cpu.seconds()
        feed_display_cpu = display_cpu.seconds()
        if not procfs.is_running(cell.pid):
            raise RuntimeError("the program ended during the feed")
        record["drained"] = feed.drain(cell.pty, fed["t0"], probes)
        # Until the program has dealt with what it read: its CPU under 5 % of a core.
        last_cpu, last_t, settle_end = program_cpu.seconds(), time.monotonic(), time.monotonic() + 5
        while time.monotonic() < settle_end:
            feed.listen(cell.pty, fed["t0"], probes, 0.5)
            cpu, now = program_cpu.seconds(), time.monotonic()
            if (cpu - last_cpu) / (now - last_t) < 0.05:
                break
            last_cpu, last_t = cpu, now
        used_program, used_display = program_cpu.seconds(), display_cpu.seconds()
        record["program_cpu_stat_s"] = round(program_cpu.seconds_from_stat(), 2)
        record["display_cpu_stat_s"] = round(display_cpu.seconds_from_stat(), 2)
        feed.listen(cell.pty, fed["t0"], probes, 2.0, lambda: not probes.pending)
        probes.give_up()

        written = fed["written"]
        megabytes = written / 1e6
        taken = written - fed["queued_at_end"]
        record.update({
            "bytes_fed": written,
            "feed_seconds": round(fed["seconds"], 3),
            "mb_per_s": round(taken / fed["seconds"] / 1e6, 4),
            "kept_up": (None if not cell.pace else
                        taken >= 0.98 * cell.pace * fed["seconds"]),
            "bytes_back": fed["bytes_back"],
            "program_cpu_s": round(used_program, 3),
            "display_cpu_s": round(used_display, 3),
            "program_s_per_mb": round(used_program / megabytes, 4) if written else None,
            "display_s_per_mb": round(used_display / megabytes, 4) if written else None,
            "program_core_pct": round(100 * feed_program_cpu / fed["seconds"], 3),
            "display_core_pct": round(100 * feed_display_cpu / fed["seconds"], 3),
            "peak_rss_mb": round(procfs.peak_rss_mb(cell.pid), 1),
            "keys_sent": probes.sent,
            "keys_lost": probes.lost,
            "key_max_ms": round(1000 * max(probes.latencies), 1) if probes.latencies else None,
            "key_median_ms": (round(1000 * sorted(probes.latencies)[len(probes.latencies) // 2], 1)
                              if probes.latencies else None),
            "samples": samples,
        })
        if cell.paints is not None:
            record["paints_per_s"] = round(cell.paints.paints_between(
                fed["t0"], fed["t0"] + fed["seconds"]) / fed["seconds"], 1)
        if samples:
            middle = min(samples, key=lambda s: abs(s["t"] - seconds / 2))["rss_mb"]
            end = samples[-1]["rss_mb"]
            record["rss_mid_mb"], record["rss_end_mb"] = middle, end
            record["rss_flat"] = end - middle <= max(1.0, 0.02 * middle)
        else:
            record["rss_flat"] = None
        if cell.log is not None:
            wait_log_written(cell.log, written if program.log_header is None else None)
    except (programs.SetupError, RuntimeError, OSError, subprocess.CalledProcessError) as error:
        record["error"] = str(error)
    finally:
        record["ended"] = end_program(cell)
        cell.pty.close()
    if program.yardstick:
        record["yardstick"] = True
    if fed is not None and "error" not in record and cell.log is None:
        record["log_exact"] = None         # a yardstick keeps no log
    elif fed is not None and "error" not in record:
        record.update(feed.compare_log(cell.log, pattern, fed["written"], program.log_header))
        if fed["written"] == 0:
            record["log_exact"] = None     # nothing fed, nothing to hold (some make no file)
        if not keep_logs and cell.log is not None and os.path.exists(cell.log):
            os.unlink(cell.log)
    return record


def build_shim(sitting_work):
    """The LD_PRELOAD shim for gtkterm and CuteCom, built with the system's C compiler."""
    out = os.path.join(sitting_work, "ptyshim.so")
    done = subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", out,
                           os.path.join(HERE, "ptyshim.c"), "-ldl"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError("cannot build the pty shim: " + done.stdout.strip())
    return out


def parse_pace(text):
    text = text.strip().lower()
    if text in ("flat", "unlimited", "max"):
        return None
    if text == "idle":
        return 0
    scale = 1
    if text.endswith("k"):
        text, scale = text[:-1], 1024
    return int(float(text) * scale)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kavlon", default=DEFAULT_KAVLON,
                        help="the kavlon binary (default: build/kavlon of this repository)")
    parser.add_argument("--idle-window", default=DEFAULT_IDLE_WINDOW,
                        help="bare-qt, the idle yardstick (default: build-bench/bench/"
                        "kavlon_idle_window of this repository)")
    parser.add_argument("--programs", default="kavlon,bare-qt,gtkterm,cutecom,putty,picocom",
                        help="which programs, of those that are there (default: all; bare-qt "
                        "runs at the idle pace only)")
    parser.add_argument("--paces", default="11520,92160,flat",
                        help="bytes per second, 'flat' for as fast as the program reads, 'idle' "
                        "for the port open and no data (a trailing k multiplies by 1024; "
                        "default: %(default)s)")
    parser.add_argument("--patterns", default="text,bytes",
                        help="text: lines of printable characters ending in CR LF; bytes: "
                        "all 256 byte values in turn (default: %(default)s)")
    parser.add_argument("--seconds", type=float, default=20.0, help="feed per cell (default 20)")
    parser.add_argument("--reps", type=int, default=1, help="repetitions of the sitting")
    parser.add_argument("--probe-every", type=float, default=2.0,
                        help="seconds between probe keys (default 2)")
    parser.add_argument("--tick", type=float, default=0.001,
                        help="a paced feed writes once per tick of this many seconds (default 0.001)")
    parser.add_argument("--out", help="results folder (default: a new folder under $TMPDIR)")
    parser.add_argument("--keep-logs", action="store_true", help="keep the programs' logs")
    parser.add_argument("--table", metavar="RESULTS_JSONL",
                        help="print the table of an earlier sitting and stop")
    parser.add_argument("--list", action="store_true",
                        help="say which programs would run and why others would not")
    args = parser.parse_args()

    if args.table:
        with open(args.table) as f:
            sys.stdout.write(table.render([json.loads(line) for line in f if line.strip()]))
        return 0

    try:
        paces = [parse_pace(p) for p in args.paces.split(",") if p.strip()]
    except ValueError:
        parser.error("--paces: bytes per second, flat or idle, not " + args.paces)
    known = {"kavlon": programs.Kavlon(args.kavlon),
             "kavlon-16mi": programs.KavlonLargeScrollBack(args.kavlon)}
    yardstick = programs.IdleWindow(args.idle_window)
    known[yardstick.name] = yardstick
    known.update((p.name, p) for p in programs.PEERS)
    chosen, missing = [], []
    for name in [n.strip() for n in args.programs.split(",") if n.strip()]:
        if name not in known:
            parser.error("unknown program %s (known: %s)" % (name, ", ".join(known)))
        why = known[name].available()
        if known[name].yardstick and 0 not in paces:
            why = "a yardstick for the idle pace, which --paces does not hold"
        (missing.append((name, why)) if why else chosen.append(known[name]))
    tools = [t for t in ("Xvfb", "xdotool", "tmux", "cc") if subprocess.run(
        ["sh", "-c", "command -v " + t], stdout=subprocess.DEVNULL).returncode != 0]
    for program in list(chosen):
        need = {"x": ["Xvfb", "xdotool"], "tmux": ["tmux"]}[program.mode]
        if program.needs_shim:
            need = need + ["cc"]
        lacking = [t for t in need if t in tools]
        if lacking:
            chosen.remove(program)
            missing.append((program.name, "needs " + ", ".join(lacking)))
    for name, why in missing:
        print("left out: %s (%s)" % (name, why))
    if args.list:
        for program in chosen:
            print("runs: " + program.name + (" (at the idle pace only)" if program.yardstick
                                             else ""))
        return 0
    if not chosen:
        print("nothing to run")
        return 1

    patterns = [p.strip() for p in args.patterns.split(",") if p.strip()]
    for p in patterns:
        feed.Pattern(p)                       # unknown names stop here, before any run
    sitting_work = tempfile.mkdtemp(prefix="kavlon-loadbench-", dir=os.environ.get("TMPDIR"))
    out = args.out or sitting_work
    os.makedirs(out, exist_ok=True)
    results_path = os.path.join(out, "results.jsonl")
    shim = None
    if any(p.needs_shim for p in chosen):
        try:
            shim = build_shim(sitting_work)
        except RuntimeError as error:
            for program in [p for p in chosen if p.needs_shim]:
                chosen.remove(program)
                print("left out: %s (%s)" % (program.name, error))

    # An idle cell feeds nothing, so it runs with the first pattern only; a yardstick
    # runs at idle only.
    cells = [(rep, pattern, pace, program) for rep in range(1, args.reps + 1)
             for pattern in patterns for pace in paces for program in chosen
             if (pace != 0 or pattern == patterns[0]) and (pace == 0 or not program.yardstick)]
    if 0 in paces and args.seconds < 20:
        print("note: an idle cell of %g s holds only some tens of ms of CPU; 20 s or more "
              "measure tenths of a percent of a core with meaning" % args.seconds)
    print("%d cells of %g s each; work folder %s" % (len(cells), args.seconds, sitting_work),
          flush=True)
    records = []
    for number, (rep, pattern, pace, program) in enumerate(cells, 1):
        print("%s  %3d/%d  %-8s %-6s %-9s rep %d" % (
            time.strftime("%H:%M:%S"), number, len(cells), program.name, pattern,
            table.pace_label(pace), rep), end="", flush=True)
        cell = Cell(number, sitting_work, program, pace, pattern, rep)
        started = time.strftime("%Y-%m-%dT%H:%M:%S")
        record = run_cell(cell, shim, args.seconds, args.probe_every, args.tick, args.keep_logs)
        record["start"] = started
        records.append(record)
        with open(results_path, "a") as f:
            f.write(json.dumps(record) + "\n")
        if record.get("error"):
            print("  failed: " + record["error"], flush=True)
        else:
            if pace == 0:
                cost = "%.2f + %.2f %% of a core" % (record["program_core_pct"],
                                                     record["display_core_pct"])
            else:
                cost = "%.3f + %.3f s/MB, %.2f MB/s" % (
                    record["program_s_per_mb"], record["display_s_per_mb"], record["mb_per_s"])
            log = {True: "exact", False: "NOT exact", None: "-"}[record["log_exact"]]
            keys = "-" if record["key_max_ms"] is None else "%s ms" % record["key_max_ms"]
            print("  %s, keys max %s, log %s" % (cost, keys, log), flush=True)
    # Kavlon at rest over the yardstick, per repetition: a line of its own in the results.
    with open(results_path, "a") as f:
        for ratio in table.idle_ratios(records):
            f.write(json.dumps(ratio) + "\n")
    text = table.render(records, [p.name for p in chosen])
    if missing:
        text += "\nLeft out: " + "; ".join("%s (%s)" % m for m in missing) + "\n"
    with open(os.path.join(out, "table.md"), "w") as f:
        f.write(text)
    print()
    sys.stdout.write(text)
    print("\nresults: " + results_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
