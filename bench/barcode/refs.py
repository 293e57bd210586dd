#!/usr/bin/python3
"""Reference payloads: decode the clean 200-dpi TIFF page of the project's render with zxing and
store the concatenated bytes (Macro PDF417 parts in order). usage: refs.py PAGE.pgm OUT.bin"""
import sys, numpy as np
sys.path.insert(0, __import__("os").path.dirname(__file__))
from zx import decode_payload, read_pgm
img = read_pgm(sys.argv[1])
ok, data, parts, info = decode_payload(img, None)
assert data, "no decode"
open(sys.argv[2], "wb").write(data)
print(sys.argv[2], len(data), "bytes", info)
