#!/usr/bin/python3
"""Tables from the benchmark's JSONL results (markdown on stdout).
usage: report.py RESULTS_DIR"""
import json, os, sys, glob
from collections import defaultdict

R = sys.argv[1]
NAMES = []  # filled from the results: by payload, then project, peer at our EC, peer at its default
GROUPS = ["proj", "b4j_ecm", "b4j_ec0"]
LABEL = {"proj": "project", "b4j_ecm": "B4J EC=proj", "b4j_ec0": "B4J EC0 (default)"}
def label(n):
    g, p = n.rsplit("_", 1)
    form = "" if p.startswith("p") else " (form 2)"
    return "%s %s B%s" % (LABEL[g], p[1:], form)

def order(names):
    def key(n):
        g, p = n.rsplit("_", 1)
        return (int(p[1:]), p, GROUPS.index(g) if g in GROUPS else 9, n)
    return sorted(set(names), key=key)
AXES = [("blur_mm", "blur σ (mm)", False), ("gain_plus", "dot gain + (mm)", False), ("gain_minus", "ink loss − (mm)", False),
        ("noise", "noise σ (grey levels)", False), ("skew_deg", "skew (°)", False), ("jpeg", "JPEG quality (0 = none)", True),
        ("speckle", "speckle (area fraction)", False), ("scratches", "scratches (count)", False)]
PASS = 0.95

def load(pattern):
    out = []
    for f in glob.glob(os.path.join(R, pattern)):
        out += [json.loads(l) for l in open(f)]
    return out

def cell(ok, n, mis):
    s = "%d" % round(100.0 * ok / n) if n else "–"
    return s + ("ᵐ%d" % mis if mis else "")

def sweep_tables(rows, src, dpis):
    # index: (name, dpi, axis, value) -> (ok, n, mis)
    idx = defaultdict(lambda: [0, 0, 0])
    for r in rows:
        if r["src"] != src or r["exp"] != "sweep": continue
        p = r["params"]; ax = p["axis"]; v = p[ax]
        keys = [ax]
        if ax == "gain_mm":
            keys = (["gain_plus"] if v >= 0 else []) + (["gain_minus"] if v <= 0 else [])
            v = abs(v)
        for k in keys:
            c = idx[(r["name"], p["dpi"], k, v)]
            c[0] += r["ok"]; c[1] += r["n"]; c[2] += r["misread"]
    out, bps, scores = [], {}, {}
    for ax, title, desc in AXES:
        vals = sorted({k[3] for k in idx if k[2] == ax})
        if ax == "jpeg":  # mildest first: none, then falling quality
            vals = [0] + sorted([v for v in vals if v], reverse=True)
        if not vals: continue
        for dpi in dpis:
            names = [n for n in NAMES if (n, dpi, ax, vals[0]) in idx]
            if not names: continue
            out.append("\n**%s, %d dpi** (decode success %%, ᵐ = misreads)\n" % (title, dpi))
            out.append("| generator, payload | " + " | ".join(str(v) for v in vals) + " | breaking point |")
            out.append("|---|" + "---|" * (len(vals) + 1))
            for n in names:
                cells, bp = [], None
                broken = False
                for v in vals:
                    ok, nn, mis = idx[(n, dpi, ax, v)]
                    cells.append(cell(ok, nn, mis))
                    if not broken and nn and (ok / nn) >= PASS: bp = v
                    elif nn: broken = True
                bps[(n, dpi, ax)] = (bp, vals)
                tot = [idx[(n, dpi, ax, v)] for v in vals]
                scores[(n, dpi, ax)] = 100.0 * sum(c[0] for c in tot) / max(1, sum(c[1] for c in tot))
                scores.setdefault(("mis", n, dpi), 0)
                scores[("mis", n, dpi)] += sum(c[2] for c in tot)
                out.append("| %s | %s | %s |" % (label(n), " | ".join(cells), fmt_bp(bp, vals)))
    return out, bps, scores

def score_table(scores, dpis):
    out = ["\n| generator, payload | dpi | " + " | ".join(t for _, t, _ in AXES) + " | mean | misreads |",
           "|---|---|" + "---|" * (len(AXES) + 2)]
    for n in NAMES:
        for dpi in dpis:
            vs = [scores.get((n, dpi, ax)) for ax, _, _ in AXES]
            if all(v is None for v in vs): continue
            got = [v for v in vs if v is not None]
            out.append("| %s | %d | %s | **%.0f** | %d |" % (label(n), dpi, " | ".join("–" if v is None else "%.0f" % v for v in vs),
                                                       sum(got) / len(got), scores.get(("mis", n, dpi), 0)))
    return out

def fmt_bp(bp, vals):
    if bp is None: return "fails at %s" % vals[0]
    if bp == vals[-1]: return "≥ %s" % bp
    return str(bp)

def bp_summary(bps, dpis):
    out = ["\n| generator, payload | dpi | " + " | ".join(t for _, t, _ in AXES) + " |",
           "|---|---|" + "---|" * len(AXES)]
    for n in NAMES:
        for dpi in dpis:
            if not any((n, dpi, ax) in bps for ax, _, _ in AXES): continue
            cs = []
            for ax, _, _ in AXES:
                if (n, dpi, ax) in bps: cs.append(fmt_bp(*bps[(n, dpi, ax)]))
                else: cs.append("–")
            out.append("| %s | %d | %s |" % (label(n), dpi, " | ".join(cs)))
    return out

def simple_table(rows, exp, src, keyf, cols, title):
    idx = defaultdict(lambda: [0, 0, 0])
    for r in rows:
        if r["exp"] != exp or r["src"] != src: continue
        c = idx[(r["name"], keyf(r["params"]))]
        c[0] += r["ok"]; c[1] += r["n"]; c[2] += r["misread"]
    if not idx: return []
    out = ["\n**%s**\n" % title, "| generator, payload | " + " | ".join(str(c) for c in cols) + " |", "|---|" + "---|" * len(cols)]
    for n in NAMES:
        if not any((n, c) in idx for c in cols): continue
        out.append("| %s | %s |" % (label(n), " | ".join(cell(*idx[(n, c)]) if (n, c) in idx else "–" for c in cols)))
    return out

def peer_ratio(scores, dpis):
    """Mean decode over the sweeps, project against the peer at the same EC level, per payload."""
    out = ["\n| payload | dpi | project mean | B4J at our EC mean | ratio | project misreads |", "|---|---|---|---|---|---|"]
    for n in NAMES:
        g, p = n.rsplit("_", 1)
        if g != "proj": continue
        for dpi in dpis:
            def mean(name):
                vs = [scores.get((name, dpi, ax)) for ax, _, _ in AXES]
                vs = [v for v in vs if v is not None]
                return sum(vs) / len(vs) if vs else None
            a, b = mean(n), mean("b4j_ecm_" + p)
            if a is None: continue
            out.append("| %s | %d | %.0f | %s | %s | %d |" % (label(n).split(" ", 1)[1], dpi, a, "–" if b is None else "%.0f" % b,
                                                        "–" if not b else "%.2f" % (a / b), scores.get(("mis", n, dpi), 0)))
    return out

def main():
    rows = load("*.jsonl")
    NAMES[:] = order(r["name"] for r in rows)
    o = []
    for src in ("pdf", "tif"):
        o += simple_table(rows, "base", src, lambda p: p["dpi"], [150, 200, 300],
                          "Baseline, %s source: decode success %% by scan dpi" % src.upper())
    for src in ("pdf", "tif"):
        dpis = sorted({r["params"]["dpi"] for r in rows if r["exp"] == "sweep" and r["src"] == src})
        if not dpis: continue
        t, bps, scores = sweep_tables(rows, src, dpis)
        o.append("\n### Project against the peer at the same EC level, %s source: mean decode %% over the sweeps\n" % src.upper())
        o += peer_ratio(scores, dpis)
        o.append("\n### Sweep scores, %s source: mean decode %% over each axis's tested values\n" % src.upper())
        o += score_table(scores, dpis)
        o.append("\n### Breaking points, %s source (mildest → harshest; last value with ≥95%% decoded)\n" % src.upper())
        o += bp_summary(bps, dpis)
        o.append("\n### Sweeps, %s source\n" % src.upper())
        o += t
    for src in ("pdf", "tif"):
        grid = [r for r in rows if r["exp"] == "grid" and r["src"] == src]
        if grid:
            cols = sorted({(r["params"]["blur_mm"], r["params"]["gain_mm"]) for r in grid})
            for dpi in sorted({r["params"]["dpi"] for r in grid}):
                o += simple_table([r for r in grid if r["params"]["dpi"] == dpi], "grid", src,
                                  lambda p: (p["blur_mm"], p["gain_mm"]), cols,
                                  "Grid, %s source, %d dpi: columns (blur σ mm, dot gain mm)" % (src.upper(), dpi))
    for src in ("pdf", "tif"):
        mc = [r for r in rows if r["exp"] == "mc" and r["src"] == src]
        if mc:
            o += simple_table(mc, "mc", src, lambda p: "all", ["all"], "Random realistic mix, %s source (%d trials per generator)" % (src.upper(), len(mc) // len({r['name'] for r in mc})))
            o += simple_table(mc, "mc", src, lambda p: p["dpi"], [150, 200, 300], "Random realistic mix by scan dpi, %s source" % src.upper())
    print("\n".join(o))

main()
