#!/usr/bin/python3
"""Prepares the benchmark sources: for every NAME in SOURCES_DIR with NAME_600-1.pgm (pdftoppm -r 600
-gray of its PDF, page 1) and NAME_200.pgm (its 200-dpi TIFF, page 1), finds the barcode symbols inside
the search region of its layout, crops symbols + 4 mm margin and stores 600-dpi ink arrays (1 = black):
NAME.pdf.npy (from the PDF raster) and NAME.tif.npy (the 200-dpi TIFF dots replicated 3x3: what a
600-dpi printer prints of it). Also writes sources.json with geometry and the clean decode check.
usage: prepare.py SOURCES_DIR"""
import json, os, sys, glob
import numpy as np
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zx import read_pgm, decode_payload, decode, check

D = sys.argv[1]
# search regions (mm: left, top, width, height) per payload: the project's barcode box of the layout,
# widened to take the peer's stacked symbols
REGIONS = {"p300": (9.5, 7.5, 67, 31), "p1000": (9.5, 194.0, 196, 78), "p2000": (9.5, 194.0, 196, 78)}
if os.path.exists(os.path.join(D, "regions.json")):
    REGIONS.update(json.load(open(os.path.join(D, "regions.json"))))
MARGIN = 4.0
px = lambda mm, dpi: int(round(mm / 25.4 * dpi))

def runs_200(img200, box):
    """Histogram of horizontal dark/light run lengths (dots) inside the symbol box of the 200-dpi page."""
    x0, y0, x1, y1 = box
    sub = img200[y0:y1, x0:x1] < 128
    hist = {}
    for row in sub[:: max(1, sub.shape[0] // 40)]:
        d = np.flatnonzero(np.diff(row.astype(np.int8))) + 1
        seg = np.diff(np.concatenate(([0], d, [len(row)])))
        for s in seg[1:-1]:
            hist[int(s)] = hist.get(int(s), 0) + 1
    return dict(sorted(hist.items()))

out = {}
for pgm in sorted(glob.glob(os.path.join(D, "*_600-1.pgm")) + glob.glob(os.path.join(D, "*_600-01.pgm"))):
    name = os.path.basename(pgm).rsplit("_600-", 1)[0]
    size = name.split("_")[-1]
    expected = open(os.path.join(D, size + ".bin"), "rb").read()
    g600 = read_pgm(pgm)
    g200 = read_pgm(os.path.join(D, name + "_200.pgm"))
    l, t, w, h = REGIONS[size]
    sx0, sy0, sx1, sy1 = px(l, 600), px(t, 600), px(l + w, 600), px(t + h, 600)
    dark = g600[sy0:sy1, sx0:sx1] < 128
    ys, xs = np.nonzero(dark)
    bx0, bx1, by0, by1 = sx0 + xs.min(), sx0 + xs.max() + 1, sy0 + ys.min(), sy0 + ys.max() + 1
    m = px(MARGIN, 600)
    cx0, cy0 = max(0, bx0 - m), max(0, by0 - m)
    cx1, cy1 = min(g600.shape[1], bx1 + m), min(g600.shape[0], by1 + m)
    cx0, cy0 = cx0 - cx0 % 3, cy0 - cy0 % 3              # on the 200-dpi grid
    cx1, cy1 = cx1 - cx1 % 3, cy1 - cy1 % 3
    ink_pdf = (1.0 - g600[cy0:cy1, cx0:cx1].astype(np.float32) / 255.0)
    t200 = g200[cy0 // 3: cy1 // 3, cx0 // 3: cx1 // 3]
    ink_tif = np.kron((t200 < 128).astype(np.float32), np.ones((3, 3), np.float32))
    np.save(os.path.join(D, name + ".pdf.npy"), ink_pdf)
    np.save(os.path.join(D, name + ".tif.npy"), ink_tif)
    # clean checks: the 600-dpi crop and its 200-dpi box-average
    g = lambda ink: (230 - 200 * ink).astype(np.uint8)
    def down(ink, f):
        hh, ww = ink.shape[0] // f * f, ink.shape[1] // f * f
        return ink[:hh, :ww].reshape(hh // f, f, ww // f, f).mean(axis=(1, 3))
    okp, _, parts, info = decode_payload(g(ink_pdf), expected)
    assert okp, (name, info)
    clean = {}
    for src, ink in (("pdf", ink_pdf), ("tif", ink_tif)):
        for dpi in (600, 300, 200, 150):
            ok, mis = check(decode(g(down(ink, 600 // dpi))), parts)
            clean["%s@%d" % (src, dpi)] = ok and not mis
    res = decode(g(ink_pdf))
    out[name] = {
        "payload_bytes": len(expected),
        "symbols_bbox_mm": [round(v * 25.4 / 600, 2) for v in (bx0, by0, bx1 - bx0, by1 - by0)],
        "crop_px600": [int(cx0), int(cy0), int(cx1 - cx0), int(cy1 - cy0)],
        "ec_levels": [r[2] for r in res],
        "parts": [len(p) for p in parts],
        "symbols": len(res),
        "clean_decode": clean,
        "tif_runs_200dpi": runs_200(g200, (bx0 // 3, by0 // 3, bx1 // 3, by1 // 3)),
    }
    print(name, json.dumps(out[name], ensure_ascii=False))
    for i, p in enumerate(parts):
        open(os.path.join(D, "%s.part%d.bin" % (name, i)), "wb").write(p)
json.dump(out, open(os.path.join(D, "sources.json"), "w"), indent=1)
