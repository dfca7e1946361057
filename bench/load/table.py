"""The sitting's results as Markdown tables: one like issue 14's (CPU per MB at each pace,
what each program takes in flat out), at the idle pace each program's share of a core and
kavlon's over the yardstick's, then every figure of every cell."""


def number(value):
    if value is None:
        return "–"
    if value < 0.1:
        return "%.3f" % value
    if value < 10:
        return "%.2f" % value
    if value < 100:
        return "%.1f" % value
    return "%.0f" % value


def whole(value):
    return "%.0f" % value


def spread(values, form=number):
    """min–max of the repetitions' values, or the one value."""
    values = [v for v in values if v is not None]
    if not values:
        return "–"
    low, high = form(min(values)), form(max(values))
    return low if low == high else low + "–" + high


def pace_label(pace):
    if pace is None:
        return "flat out"
    if pace == 0:
        return "idle"
    return "%.3g MB/s" % (pace / 1e6) if pace >= 1e6 else "%.3g KB/s" % (pace / 1000)


def pace_key(pace):
    return float("inf") if pace is None else pace


def _cells(records):
    groups = {}
    for r in records:
        groups.setdefault((r["pattern"], r["pace"], r["program"]), []).append(r)
    return groups


def _yes_no(flags):
    flags = [f for f in flags if f is not None]
    if not flags:
        return "–"
    good = sum(1 for f in flags if f)
    if good == len(flags):
        return "yes"
    return "no" if good == 0 else "no (%d of %d)" % (len(flags) - good, len(flags))


def _failed(runs):
    return [r for r in runs if r.get("error")]


def _idle_cell(records, program, rep):
    """program's idle cell of repetition rep that did not fail, or None."""
    for r in records:
        if (r["program"] == program and r["pace"] == 0 and r["rep"] == rep
                and not r.get("error")):
            return r
    return None


def idle_ratios(records, program="kavlon"):
    """program's idle CPU over the yardstick's, per repetition in which both ran: of the
    program alone and of program and display server together. Each is a line of its own
    in results.jsonl (marked "summary"), after the cells."""
    records = [r for r in records if "summary" not in r]
    yardsticks = [r["program"] for r in records if r.get("yardstick")]
    if not yardsticks:
        return []
    yardstick = yardsticks[0]
    out = []
    for rep in sorted({r["rep"] for r in records}):
        of, over = _idle_cell(records, program, rep), _idle_cell(records, yardstick, rep)
        if of is None or over is None or over["program_core_pct"] <= 0:
            continue
        both_of = of["program_core_pct"] + of["display_core_pct"]
        both_over = over["program_core_pct"] + over["display_core_pct"]
        out.append({"summary": "idle over yardstick", "rep": rep, "of": program,
                    "over": yardstick,
                    "program_ratio": round(of["program_core_pct"] / over["program_core_pct"], 3),
                    "with_display_ratio": round(both_of / both_over, 3),
                    "of_core_pct": [of["program_core_pct"], of["display_core_pct"]],
                    "over_core_pct": [over["program_core_pct"], over["display_core_pct"]],
                    "seconds": [of["feed_seconds"], over["feed_seconds"]]})
    return out


def percent(value):
    """A share of a core: tenths of a percent need three places."""
    return "%.3f" % value if value < 1 else number(value)


def _idle_section(records, programs):
    idle = [r for r in records if r["pace"] == 0]
    if not idle:
        return ""
    programs = [p for p in programs if any(r["program"] == p for r in idle)]
    ratios = {r["rep"]: r for r in idle_ratios(records)}
    yardstick = next((r["program"] for r in idle if r.get("yardstick")), None)
    seconds = "/".join("%g" % s for s in sorted({r["seconds"] for r in idle}))
    out = ["\nIdle: the port open, nothing sent, no key typed; %% of a core over %s s, "
           "program + its display server." % seconds]
    if yardstick:
        out.append(" %s is the yardstick: a plain Qt window with a 36 ms timer that does "
                   "nothing (bench/idle_window.cpp)." % yardstick)
    if ratios:
        out.append(" The last two columns: kavlon over %s in the same repetition, of the "
                   "program and of program + display server." % yardstick)
    out.append("\n\n")
    head = ["repetition"] + programs
    if ratios:
        head += ["kavlon / %s, program" % yardstick, "program + display"]
    out.append("| %s |\n|%s\n" % (" | ".join(head), "---|" * len(head)))
    reps = sorted({r["rep"] for r in idle})

    def cells(runs):
        good = [r for r in runs if not r.get("error")]
        if not runs:
            return ""
        if not good:
            return "failed"
        return "%s + %s" % (spread([r["program_core_pct"] for r in good], percent),
                            spread([r["display_core_pct"] for r in good], percent))

    for rep in reps:
        row = [str(rep)] + [cells([r for r in idle if r["program"] == p and r["rep"] == rep])
                            for p in programs]
        if ratios:
            ratio = ratios.get(rep)
            row += (["%.2f ×" % ratio["program_ratio"], "%.2f ×" % ratio["with_display_ratio"]]
                    if ratio else ["–", "–"])
        out.append("| %s |\n" % " | ".join(row))
    if len(reps) > 1:
        row = ["all"] + [cells([r for r in idle if r["program"] == p]) for p in programs]
        if ratios:
            # One idle cell's level moves by some 10 % from the next one's of the same
            # program, so a single pair says little: the median of the pairs is the figure.
            for key in ("program_ratio", "with_display_ratio"):
                values = [r[key] for r in ratios.values()]
                row.append("%s × (median %.2f)" % (spread(values), median(values)))
        out.append("| %s |\n" % " | ".join(row))
    return "".join(out)


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def _total_s_per_mb(record):
    return record["program_s_per_mb"] + record["display_s_per_mb"]


def _ratio_rows(records, pattern, paces, program="kavlon", peers=("gtkterm", "picocom")):
    """Rows of `program` against its peers, each repetition on its own: at a pace, its
    program + display CPU per MB over the cheaper peer's; flat out, its MB/s over the
    faster peer's. Empty when the program or every peer is missing."""
    rows = []
    for pace in paces:
        if pace == 0:
            continue
        ratios = []
        names = set()
        for rep in sorted({r["rep"] for r in records}):
            def good(name):
                return [r for r in records if r["program"] == name and r["pattern"] == pattern
                        and r["pace"] == pace and r["rep"] == rep and not r.get("error")]
            own = good(program)
            others = {name: good(name) for name in peers if good(name)}
            if not own or not others:
                continue
            if pace is None:
                best = max(others, key=lambda n: others[n][0]["mb_per_s"])
                ratios.append(own[0]["mb_per_s"] / others[best][0]["mb_per_s"])
            else:
                best = min(others, key=lambda n: _total_s_per_mb(others[n][0]))
                ratios.append(_total_s_per_mb(own[0]) / _total_s_per_mb(others[best][0]))
            names.add(best)
        if not ratios:
            continue
        what = ("MB/s over the faster of" if pace is None
                else "program + display s/MB over the cheaper of")
        rows.append("| %s at %s: %s %s (%s) | %s |\n" % (
            program, pace_label(pace), what, " and ".join(peers), ", ".join(sorted(names)),
            " / ".join("%.2f" % r for r in ratios)))
    return rows


def render(records, programs=None):
    records = [r for r in records if "summary" not in r]
    if not records:
        return "(no results)\n"
    if programs is None:
        programs = []
        for r in records:
            if r["program"] not in programs:
                programs.append(r["program"])
    every_program = programs
    # A yardstick runs at idle only: it has a section of its own, not a column here.
    yardsticks = {r["program"] for r in records if r.get("yardstick")}
    programs = [p for p in programs if p not in yardsticks]
    patterns = [p for p in ("text", "bytes") if any(r["pattern"] == p for r in records)]
    reps = max(r["rep"] for r in records)
    seconds = sorted({r["seconds"] for r in records})
    groups = _cells(records)
    out = []
    out.append("%d repetition%s, %s s per cell; a–b is the lowest and highest of the "
               "repetitions.\n" % (reps, "" if reps == 1 else "s",
                                   "/".join("%g" % s for s in seconds)))
    for pattern in patterns:
        paces = sorted({r["pace"] for r in records if r["pattern"] == pattern}, key=pace_key)
        out.append("\nCPU per MB received, program + its display server (s/MB, lower is "
                   "better); flat out: MB/s taken in; idle: %% of a core; then over all "
                   "paces: peak RSS (and in how many cells it grew), the slowest probe key, "
                   "the logs. Pattern: %s.\n\n" % pattern)
        out.append("| pace, %s | %s |\n" % (pattern, " | ".join(programs)))
        out.append("|---|%s\n" % ("---|" * len(programs)))
        for pace in paces:
            row = []
            for program in programs:
                runs = groups.get((pattern, pace, program), [])
                good = [r for r in runs if not r.get("error")]
                if not runs:
                    row.append("")
                    continue
                if not good:
                    row.append("failed")
                    continue
                if pace is None:
                    text = spread([r["mb_per_s"] for r in good])
                elif pace == 0:
                    text = "%s + %s" % (spread([r["program_core_pct"] for r in good]),
                                        spread([r["display_core_pct"] for r in good]))
                else:
                    text = "%s + %s" % (spread([r["program_s_per_mb"] for r in good]),
                                        spread([r["display_s_per_mb"] for r in good]))
                    if not all(r["kept_up"] for r in good):
                        text += " (fell behind)"
                if _failed(runs):
                    text += " (%d failed)" % len(_failed(runs))
                row.append(text)
            label = {None: "flat out: MB/s taken in", 0: "idle: % of a core"}.get(
                pace, pace_label(pace))
            out.append("| %s | %s |\n" % (label, " | ".join(row)))
        out.extend(_ratio_rows(records, pattern, paces))
        summary = {"peak RSS MB": [], "max key→port ms": [], "flat out: repaints/s": [],
                   "log exact": []}
        for program in programs:
            good = [r for pace in paces for r in groups.get((pattern, pace, program), [])
                    if not r.get("error")]
            grew = sum(1 for r in good if r["rss_flat"] is False)
            rss = spread([r["peak_rss_mb"] for r in good])
            if good:
                rss += ", flat" if not grew else ", grew in %d of %d" % (grew, len(good))
            keys = [r["key_max_ms"] for r in good if r["key_max_ms"] is not None]
            lost = sum(r["keys_lost"] for r in good)
            late = whole(max(keys)) if keys else "–"
            if lost:
                late += " (%d lost)" % lost
            summary["peak RSS MB"].append(rss)
            summary["max key→port ms"].append(late)
            paints = [r.get("paints_per_s") for r in good if r["pace"] is None]
            summary["flat out: repaints/s"].append(
                spread(paints) if paints and None not in paints else "–")
            summary["log exact"].append(_yes_no([r["log_exact"] for r in good]))
        for label, row in summary.items():
            out.append("| %s | %s |\n" % (label, " | ".join(row)))

    out.append(_idle_section(records, every_program))

    out.append("\nEvery cell (RSS flat: grew by at most 1 MB or 2 % over the second half of "
               "the feed; keys: the slowest probe key from the window to the port, and how "
               "many never arrived):\n\n")
    out.append("| pattern | pace | program | program s/MB | display s/MB | MB/s taken in | "
               "program % core | display % core | repaints/s | peak RSS MB | RSS flat | "
               "max key→port ms (lost) | log exact |\n")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n")
    for pattern in patterns:
        paces = sorted({r["pace"] for r in records if r["pattern"] == pattern}, key=pace_key)
        for pace in paces:
            for program in every_program:
                runs = groups.get((pattern, pace, program), [])
                if not runs:
                    continue
                good = [r for r in runs if not r.get("error")]
                if not good:
                    reason = runs[-1]["error"].replace("|", "/")
                    out.append("| %s | %s | %s | failed: %s |%s\n"
                               % (pattern, pace_label(pace), program, reason, " |" * 9))
                    continue
                lost = sum(r["keys_lost"] for r in good)
                keys = spread([r["key_max_ms"] for r in good], whole)
                if lost:
                    keys += " (%d lost)" % lost
                paints = [r.get("paints_per_s") for r in good]
                out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n"
                           % (
                    pattern, pace_label(pace), program,
                    spread([r["program_s_per_mb"] for r in good]),
                    spread([r["display_s_per_mb"] for r in good]),
                    spread([r["mb_per_s"] for r in good]),
                    spread([r["program_core_pct"] for r in good]),
                    spread([r["display_core_pct"] for r in good]),
                    spread(paints) if None not in paints else "–",
                    spread([r["peak_rss_mb"] for r in good]),
                    _yes_no([r["rss_flat"] for r in good]),
                    keys,
                    _yes_no([r["log_exact"] for r in good])))
    failed = [r for r in records if r.get("error")]
    if failed:
        out.append("\nFailed cells:\n\n")
        for r in failed:
            out.append("- %s, %s, %s, repetition %d: %s\n" % (
                r["program"], r["pattern"], pace_label(r["pace"]), r["rep"], r["error"]))
    return "".join(out)
