"""The Python module as a program uses it (run by PublicTest):
    render.py TEMPLATES DEMO DEMO_ERRORS OUT
writes OUT/bytes.pdf, OUT/bytes.tif, OUT/file.pdf, OUT/data.tif; checks its failures."""
import os
import sys

import kavrinprt

templates, demo, demo_errors, out = sys.argv[1:5]
printer = kavrinprt.KAVRINPrint2()
printer.PrintTiffFolder = templates
assert printer.PrintTiffFolder == templates
assert printer.GetPrintTiffParam(kavrinprt.RECIPIENT_PARAMETER) is None
printer.SetPrintTiffParam(kavrinprt.RECIPIENT_PARAMETER, "ИФНС России № 1")
assert printer.GetPrintTiffParam1C(kavrinprt.RECIPIENT_PARAMETER) == "ИФНС России № 1"

with open(demo, encoding="cp866") as f:
    text = f.read()
with open(os.path.join(out, "bytes.pdf"), "wb") as f:
    f.write(printer.RenderToBytes(text))
with open(os.path.join(out, "bytes.tif"), "wb") as f:
    f.write(printer.RenderToBytes(demo, format="tiff", pages="2", is_file=True))
assert printer.RenderFile(demo, os.path.join(out, "file.pdf")) is None
printer.RenderData(text, os.path.join(out, "data.tif"), pages="1-2")


def fails(call, number, part=""):
    try:
        call()
    except kavrinprt.KavrinError as e:
        assert e.number == number, (hex(e.number), e.description)
        assert part in e.description, e.description
        return e
    raise AssertionError("no failure")


e = fails(lambda: printer.RenderFile(demo_errors, os.path.join(out, "e.pdf"), report=""),
          kavrinprt.DATA_ERRORS, "Обнаружены ошибки в данных")
assert "ИННЮЛ" in e.report, e.report
assert not os.path.exists(os.path.join(out, "e.pdf"))
fails(lambda: printer.RenderToBytes(text, format="png"), 0x80070057, "png")
fails(lambda: printer.RenderFile1C(demo + ".missing", os.path.join(out, "x.pdf")), 0x80040032,
      "0x80040032 ")
fails(lambda: printer.SetPrintTiffParam("Имя", "x"), 0x80040004)
fails(lambda: printer.RenderFile("demo\udcff.txt", os.path.join(out, "x.pdf")), 0x80070057, "file")
for edition in (kavrinprt.KAVRINPrint, kavrinprt.KAVRINPrint3):
    with edition() as other:
        other.PrintTiffFolder = templates
        other.SetPrintTiffParam(kavrinprt.RECIPIENT_PARAMETER, "ИФНС")
        assert other.RenderToBytes(demo, is_file=True, pages="1").startswith(b"%PDF")
try:
    printer.RenderFile(b"bytes", "x.pdf")
    raise AssertionError("bytes accepted")
except TypeError:
    pass
print("ok")
