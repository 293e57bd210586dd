#!/usr/bin/python3
"""The table of the benchmark's sources (sources.json from prepare.py), markdown on stdout."""
import json, sys
meta = json.load(open(sys.argv[1]))
print("| source | payload (bytes) | symbols | EC | symbols' extent (mm) | clean decode 150/200/300 dpi, PDF · TIFF |")
print("|---|---|---|---|---|---|")
for name in sorted(meta, key=lambda n: (meta[n]["payload_bytes"], n)):
    m = meta[name]
    c = m["clean_decode"]
    ok = lambda s: "".join("✓" if c["%s@%d" % (s, d)] else "✗" for d in (150, 200, 300))
    print("| %s | %d | %d | %s | %.1f × %.1f | %s · %s |" % (
        name, m["payload_bytes"], m["symbols"], ",".join(sorted(set(m["ec_levels"]))),
        m["symbols_bbox_mm"][2], m["symbols_bbox_mm"][3], ok("pdf"), ok("tif")))
