#!/usr/bin/env python3
"""Prints the table of the performance targets from the JSON results of one bench/run.

Each row is a ratio of two measures taken in the same run (or a measure against its fixed
bound), beside its target. Usage: table.py RESULTS_DIR"""
import json
import pathlib
import sys


def load(folder):
    """Every run by name; a name measured in several processes (the rounds of bench/run)
    gives its median run, with the spread of its times."""
    found = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        text = path.read_text()
        if not text.strip():  # a program whose filter matched nothing
            continue
        for b in json.loads(text).get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            found.setdefault(b["name"], []).append(b)
    runs = {}
    for name, bs in found.items():
        bs.sort(key=lambda b: b["real_time"])
        median = dict(bs[len(bs) // 2])
        median["rounds"] = len(bs)
        median["spread"] = (bs[0]["real_time"], bs[-1]["real_time"])
        median["cpu_time"] = sorted(b["cpu_time"] for b in bs)[len(bs) // 2]
        runs[name] = median
    return runs


def ms(b, key="real_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b[key] * scale


def timed(b):
    """A median time with its spread when it was measured in several processes."""
    if b.get("rounds", 1) < 2:
        return f"{ms(b):.1f} ms"
    scale = ms(b) / b["real_time"]
    low, high = (t * scale for t in b["spread"])
    return f"{ms(b):.1f} ms ({low:.1f}-{high:.1f}, {b['rounds']} runs)"


def find(runs, prefix):
    """The run named `prefix`, else one named `prefix` followed only by run settings
    (/real_time, /min_time:..., /min_warmup_time:..., /iterations:...), never a
    multi-threaded one."""
    if prefix in runs:
        return runs[prefix]
    for name, b in runs.items():
        if not name.startswith(prefix + "/"):
            continue
        rest = name[len(prefix) + 1:].split("/")
        if all(p == "real_time" or p.startswith(("min_time:", "min_warmup_time:", "iterations:"))
               for p in rest):
            return b
    return None


def ranges(cores):
    """The cores as ": 0-7" (for 0 to 7), or nothing when they are not known."""
    if not cores:
        return ""
    parts, start = [], cores[0]
    for a, b in zip(cores, cores[1:] + [None]):
        if b != a + 1:
            parts.append(f"{start}-{a}" if a > start else f"{a}")
            start = b
    return ": " + ",".join(parts)


def main():
    runs = load(sys.argv[1])
    rows = []

    def row(measure, value, target, met, detail):
        rows.append((measure, value, target, met, detail))

    def ratio(measure, ours, reference, bound, detail="", cpu=False):
        a, b = find(runs, ours), find(runs, reference)
        if not a or not b:
            row(measure, "-", f"<= {bound}", "not measured", f"{ours} / {reference}")
            return
        r = ms(a) / ms(b)
        if not detail:
            detail = f"{timed(a)} / {timed(b)}"
            if cpu:  # the engine's wall time includes syncing its finished file to disk
                detail += f"; CPU {ms(a, 'cpu_time') / ms(b, 'cpu_time'):.2f}"
        row(measure, f"{r:.2f}", f"<= {bound}", "yes" if r <= bound else "NO", detail)

    ratio("one sheet to G4 TIFF (form pages kept) vs libtiff read+write of the sheet",
          "BM_RenderTiff/1", "BM_LibtiffReadWriteSheet", 0.7, cpu=True)
    durable = find(runs, "BM_DurableWriteOfTheSheet")
    if durable:  # paid by both sides of the row above, once per file
        row("of it: the sheet's file synced, renamed into place, its folder synced (both sides)",
            "-", "(shown)", "-", f"{timed(durable)}")
    ratio("one sheet to PDF vs plain cairo+pango+zint", "BM_RenderPdf/1", "BM_PipelinePdf/1", 1.2,
          cpu=True)
    ratio("ten sheets to PDF vs plain cairo+pango+zint", "BM_RenderPdf/10", "BM_PipelinePdf/10", 1.2,
          cpu=True)

    whole = "whole process, vs the plain pipeline's own"
    for sample, measure, bound in (
            ("demo", f"`kavrinprt render` of the demonstration (2 sheets), {whole}", "<= 1.2"),
            ("declaration", f"`kavrinprt render` of the second demonstration (29 sheets), {whole}",
             "(shown)"),
            ("start", "start-up alone: `kavrinprt --help` vs the pipeline program started and ended",
             "(shown)")):
        a, b = find(runs, f"Process_Render/{sample}"), find(runs, f"Process_Pipeline/{sample}")
        if not a or not b:
            if sample == "demo":
                row(measure, "-", bound, "not measured", "no Process_* runs (bench/run)")
            continue
        r = ms(a) / ms(b)
        met = ("yes" if r <= 1.2 else "NO") if bound.startswith("<=") else "-"
        row(measure, f"{r:.2f}", bound, met,
            f"{timed(a)} / {timed(b)}; CPU {ms(a, 'cpu_time') / ms(b, 'cpu_time'):.2f} "
            f"({ms(a, 'cpu_time'):.1f} / {ms(b, 'cpu_time'):.1f} ms)")

    sizes = [mb for mb in (1, 10, 50, 100) if find(runs, f"BM_Convert23File/{mb}")]
    for mb in sizes:
        ratio(f"format-2/3 file to 23XML vs libxml2 parsing the 23XML, {mb} MB",
              f"BM_Convert23File/{mb}", f"BM_Parse23XmlWithLibxml2/{mb}", 1.0)
        ratio(f"format-2/3 string to 23XML vs libxml2 parsing the 23XML, {mb} MB",
              f"BM_Convert23Text/{mb}", f"BM_Parse23XmlWithLibxml2/{mb}", 1.0)
    if sizes:
        big = sizes[-1]
        conv, tree = find(runs, f"BM_Convert23File/{big}"), find(runs, f"BM_Parse23XmlWithLibxml2/{big}")
        if conv and tree and tree.get("tree_MB"):
            r = conv["peak_MB"] / tree["tree_MB"]
            row(f"peak memory of loading {big} MB vs the libxml2 tree of its 23XML", f"{r:.2f}",
                "<= 1.2", "yes" if r <= 1.2 else "NO",
                f"{conv['peak_MB']:.0f} MB / {tree['tree_MB']:.0f} MB "
                f"({conv['peak_MB'] / big:.1f} MB per MB of data)")
        per_mb = {mb: ms(find(runs, f"BM_Convert23File/{mb}")) / mb for mb in sizes}
        r = max(per_mb.values()) / min(per_mb.values())
        row("time per MB of data, " + ", ".join(f"{mb}" for mb in sizes) + " MB (max / min)",
            f"{r:.2f}", "<= 1.1", "yes" if r <= 1.1 else "NO",
            ", ".join(f"{v:.1f}" for v in per_mb.values()) + " ms per MB (medians of " +
            ", ".join(str(find(runs, f"BM_Convert23File/{mb}").get("rounds", 1)) for mb in sizes) +
            " runs)")

    for mb, label in ((0, "the demonstration"), (1, "data padded to 1 MB"),
                      (10, "data padded to 10 MB")):
        ratio(f"request up to the finished prtXML vs libxslt applying the two stylesheets, {label}",
              f"BM_RequestToPrtXml/{mb}", f"BM_TwoStylesheetsOnly/{mb}", 1.3)
        # The other view, not the target's: the reference also parses the data (its 23XML).
        a, b = find(runs, f"BM_RequestToPrtXml/{mb}"), find(runs, f"BM_ParseAndTwoStylesheets/{mb}")
        if a and b:
            row(f"the same request vs libxml2 parsing the data's 23XML text, then the two stylesheets, {label}",
                f"{ms(a) / ms(b):.2f}", "(shown)", "-", f"{timed(a)} / {timed(b)}")

    # Time per sheet: from bench/run's interleaved rounds, one size a process (the scale
    # folder), with the outputs in memory (the target's row) and on the disk; else from the
    # engine program's own runs.
    scale = pathlib.Path(sys.argv[1]) / "scale"
    memory, disk = load(scale / "memory"), load(scale / "disk")
    kinds = [(memory, "BM_RenderTiffNewFigures", "new figures in every call, outputs on tmpfs",
              "<= 1.1"),
             (disk, "BM_RenderTiffNewFigures", "new figures in every call, outputs synced to the disk",
              "(shown)"),
             (memory, "BM_RenderTiff", "one document again and again, outputs on tmpfs", "(shown)")]
    if not memory and not disk:
        kinds = [(runs, "BM_RenderTiff", "one document again and again, outputs synced to the disk",
                  "<= 1.1")]
    for source, name, where, target in kinds:
        per_sheet = {}
        for n in (1, 10, 100, 1000):
            b = find(source, f"{name}/{n}")
            if b:
                per_sheet[n] = b
        if not per_sheet:
            continue
        wall = {n: ms(b) / n for n, b in per_sheet.items()}
        cpu = {n: ms(b, "cpu_time") / n for n, b in per_sheet.items()}
        r = max(wall.values()) / min(wall.values())
        rounds = min(b.get("rounds", 1) for b in per_sheet.values())
        met = ("yes" if r <= 1.1 else "NO") if target.startswith("<=") else "-"
        spread = ""
        if rounds > 1:
            spread = " (" + ", ".join(
                f"{b['spread'][0] * ms(b) / b['real_time'] / n:.1f}-"
                f"{b['spread'][1] * ms(b) / b['real_time'] / n:.1f}"
                for n, b in per_sheet.items()) + f"; medians of {rounds} runs)"
        row("time per sheet to TIFF, " + ", ".join(str(n) for n in per_sheet) +
            f" sheets (max / min; {where})", f"{r:.2f}", target, met,
            ", ".join(f"{v:.2f}" for v in wall.values()) + " ms per sheet" + spread +
            f"; CPU {max(cpu.values()) / min(cpu.values()):.2f} (" +
            ", ".join(f"{v:.2f}" for v in cpu.values()) + " ms)")

    peaks = {n: find(runs, f"BM_RenderPeakMemory/{n}") for n in (1, 10, 100, 1000)}
    peaks = {n: b for n, b in peaks.items() if b and "peak_MB" in b}
    if peaks:
        big = max(peaks)
        b = peaks[big]
        r = b["peak_MB"] / b["tree_and_text_MB"]
        row(f"peak memory of `kavrinprt render`, {big} sheets, vs the component's tree + text",
            f"{r:.2f}", "<= 1.2", "yes" if r <= 1.2 else "NO",
            f"{b['peak_MB']:.0f} MB / {b['tree_and_text_MB']:.0f} MB")
        row("peak memory of `kavrinprt render` at " + ", ".join(str(n) for n in peaks) + " sheets",
            "-", "grows with the document only", "-",
            ", ".join(f"{v['peak_MB']:.0f}" for v in peaks.values()) + " MB (tree + text "
            + ", ".join(f"{v['tree_and_text_MB']:.1f}" for v in peaks.values()) + " MB)")

    fresh, warm = find(runs, "BM_RenderTiffInNewThread"), find(runs, "BM_RenderTiff/10")
    if fresh and warm:  # the fonts, caches and buffers a thread starts with
        row("ten sheets to TIFF in a thread started for them vs in a thread that rendered before",
            f"{ms(fresh) / ms(warm):.2f}", "(shown)", "-", f"{timed(fresh)} / {timed(warm)}")

    found = pathlib.Path(sys.argv[1]) / "cores"  # their number, then the cores themselves
    numbers = [int(v) for v in found.read_text().split()] if found.exists() else [0]
    cores = numbers[0]
    # The row of the target from the longer run with the outputs in memory (bench/run's
    # threads folder), and the same renders with their files synced to the disk beside it.
    threads = pathlib.Path(sys.argv[1]) / "threads"
    fs_kind = (threads / "filesystem").read_text().strip() if (threads / "filesystem").exists() else ""
    in_memory = load(threads) if fs_kind else {}
    kinds = [(in_memory, f"outputs on {fs_kind}", ">= 7")] if fs_kind else []
    kinds.append((runs, "outputs synced to the disk", ">= 7" if not kinds else "(shown)"))
    for source, where, target in kinds:
        one = find(source, "BM_RenderTiff/10/real_time/threads:1")
        eight = find(source, "BM_RenderTiff/10/real_time/threads:8")
        if not (one and eight):
            continue
        measure = f"sheets per second, 8 threads vs 1 ({cores} cores{ranges(numbers[1:])}, {where})"
        if cores < 8:
            row(measure, "-", target, "not measured", f"fewer than 8 cores: {cores}")
        else:
            r = eight["items_per_second"] / one["items_per_second"]
            met = ("yes" if r >= 7 else "NO") if target == ">= 7" else "-"
            # CPU time per sheet, one thread against eight: what the threads cost each other
            # (shared caches and memory, locks), apart from waiting and from other processes.
            cpu = 8 * ms(one, "cpu_time") / ms(eight, "cpu_time")
            rounds = f", medians of {one['rounds']} runs each" if one.get("rounds", 1) > 1 else ""
            row(measure, f"{r:.2f}", target, met,
                f"{eight['items_per_second']:.0f} / {one['items_per_second']:.0f} sheets/s{rounds}; "
                f"by CPU time per sheet {cpu:.2f}")

    # Eight one-thread processes at once against one alone, in the same rounds: the scaling
    # of these cores for work that shares nothing in the process, beside the threads' row.
    procs = pathlib.Path(sys.argv[1]) / "processes"
    single = find(in_memory, "BM_RenderTiff/10/real_time/threads:1")
    by_round = {}
    for path in sorted(procs.glob("bench_engine-*.json")) if procs.is_dir() else []:
        bs = [b for b in json.loads(path.read_text() or "{}").get("benchmarks", [])
              if not b.get("error_occurred")]
        if bs:
            by_round.setdefault(path.name.split("-")[1], []).append(bs[0]["items_per_second"])
    sums = sorted(sum(v) for v in by_round.values() if len(v) == 8)
    if single and sums and cores >= 8:
        total = sums[len(sums) // 2]
        row(f"sheets per second, 8 one-thread processes at once vs 1 ({cores} cores"
            f"{ranges(numbers[1:])}, outputs on {fs_kind})",
            f"{total / single['items_per_second']:.2f}", "(shown)", "-",
            f"{total:.0f} / {single['items_per_second']:.0f} sheets/s, medians of {len(sums)} "
            f"rounds ({sums[0]:.0f}-{sums[-1]:.0f})")

    widths = [max(len(str(r[i])) for r in rows + [("measure", "ratio", "target", "met", "figures")])
              for i in range(5)]
    header = ("measure", "ratio", "target", "met", "figures")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
