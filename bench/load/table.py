"""The sitting's results as Markdown tables: one like issue 14's (CPU per MB at each pace,
what each program takes in flat out), then every figure of every cell."""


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


def render(records, programs=None):
    if not records:
        return "(no results)\n"
    if programs is None:
        programs = []
        for r in records:
            if r["program"] not in programs:
                programs.append(r["program"])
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
        summary = {"peak RSS MB": [], "max key→port ms": [], "log exact": []}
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
            summary["log exact"].append(_yes_no([r["log_exact"] for r in good]))
        for label, row in summary.items():
            out.append("| %s | %s |\n" % (label, " | ".join(row)))

    out.append("\nEvery cell (RSS flat: grew by at most 1 MB or 2 % over the second half of "
               "the feed; keys: the slowest probe key from the window to the port, and how "
               "many never arrived):\n\n")
    out.append("| pattern | pace | program | program s/MB | display s/MB | MB/s taken in | "
               "program % core | display % core | peak RSS MB | RSS flat | max key→port ms "
               "(lost) | log exact |\n")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|\n")
    for pattern in patterns:
        paces = sorted({r["pace"] for r in records if r["pattern"] == pattern}, key=pace_key)
        for pace in paces:
            for program in programs:
                runs = groups.get((pattern, pace, program), [])
                if not runs:
                    continue
                good = [r for r in runs if not r.get("error")]
                if not good:
                    reason = runs[-1]["error"].replace("|", "/")
                    out.append("| %s | %s | %s | failed: %s |%s\n"
                               % (pattern, pace_label(pace), program, reason, " |" * 8))
                    continue
                lost = sum(r["keys_lost"] for r in good)
                keys = spread([r["key_max_ms"] for r in good], whole)
                if lost:
                    keys += " (%d lost)" % lost
                out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" % (
                    pattern, pace_label(pace), program,
                    spread([r["program_s_per_mb"] for r in good]),
                    spread([r["display_s_per_mb"] for r in good]),
                    spread([r["mb_per_s"] for r in good]),
                    spread([r["program_core_pct"] for r in good]),
                    spread([r["display_core_pct"] for r in good]),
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
