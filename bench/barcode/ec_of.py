#!/usr/bin/python3
"""The error-correction level of the first PDF417 symbol read on a clean page. usage: ec_of.py PAGE.pgm"""
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zx import decode, read_pgm
res = decode(read_pgm(sys.argv[1]))
assert res, "no symbol read on " + sys.argv[1]
print(res[0][2])
