#!/usr/bin/python3
"""The barcode box (l,t,w,h mm) of a sheet code in a template's layout text. usage: layout_box.py LAYOUT.xml CODE"""
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for s in list(root.findall("SHEET")) + list(root.findall("DEFAULT")):
    if s.tag == "DEFAULT" or s.get("code") == sys.argv[2]:
        b = s.find("PDF417")
        print(",".join(b.get(k) for k in ("left", "top", "width", "height")))
        break
else:
    sys.exit("no sheet %s in %s" % (sys.argv[2], sys.argv[1]))
