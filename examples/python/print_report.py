#!/usr/bin/env python3
"""Prints declarations through the Python module of KAVRINPrt and shows the validation
report of data that breaks the rules of its form.

    print_report.py [--library PATH] [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES]
                    [-r RECIPIENT] [--pdf FILE] [DATA ...]

Without DATA it prints the demonstration declaration and then its failing sample. --pdf
also renders the first DATA into a PDF file instead of printing it."""

import argparse
import os
import sys
import xml.etree.ElementTree as ET


def show_report(report):
    """One line per finding of the report (its Error elements): attributes and text."""
    root = ET.fromstring(report)
    heading = " ".join(f"{k}={v}" for k, v in root.attrib.items())
    print(f"Протокол проверки {heading}".rstrip())
    for finding in root.iter("Error"):
        where = " ".join(f"{k}={v}" for k, v in finding.attrib.items())
        print(f"  [{where}] {(finding.text or '').strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of libkavrinprt.so.1 (else the module's own)")
    parser.add_argument("-t", "--templates", default="/usr/share/kavrinprt/templates")
    parser.add_argument("-p", "--printer", default="", help="CUPS printer (default: system's)")
    parser.add_argument("-n", "--pages", default="2:1-2", help="copies and sheets")
    parser.add_argument("-r", "--recipient", default="Межрайонная ИФНС России № 1")
    parser.add_argument("--pdf", help="render the first DATA into this PDF file")
    parser.add_argument("data", nargs="*")
    args = parser.parse_args()
    if args.library:
        os.environ["KAVRINPRT_LIBRARY"] = args.library
    import kavrinprt  # after the library is chosen

    samples = os.path.join(os.path.dirname(args.templates.rstrip("/")), "samples")
    data = args.data or [os.path.join(samples, "demo.txt"),
                         os.path.join(samples, "demo-errors.txt")]

    status = 0
    with kavrinprt.KAVRINPrint2() as printer:
        printer.PrintTiffFolder = args.templates
        printer.SetPrintTiffParam(kavrinprt.RECIPIENT_PARAMETER, args.recipient)
        if args.pdf:
            printer.RenderFile(data[0], args.pdf)
            print(f"rendered {data[0]} into {args.pdf}")
            return 0
        for path in data:
            try:
                # report="": an empty report of ours, which the check fills.
                printer.PrintFile(path, args.pages, args.printer, report="")
                print(f"printed {path} ({args.pages})")
            except kavrinprt.KavrinError as e:
                status = 1
                print(f"{path}: error 0x{e.number:08X}: {e.description}", file=sys.stderr)
                if e.number == kavrinprt.DATA_ERRORS and e.report:
                    show_report(e.report)
    return status


if __name__ == "__main__":
    sys.exit(main())
