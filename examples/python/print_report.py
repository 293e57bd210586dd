#!/usr/bin/env python3
"""Prints declarations through the C interface of KAVRINPrt (ctypes) and shows the
validation report of data that breaks the rules of its form.

    print_report.py [--library PATH] [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES]
                    [-r RECIPIENT] [DATA ...]

Without DATA it prints the demonstration declaration and then its failing sample."""

import argparse
import ctypes
import ctypes.util
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

RECIPIENT_PARAMETER = "Наименование налогового органа-получателя"
DATA_ERRORS = 0x80040014  # the data breaks the rules of its form; the report tells which


def find_library(explicit):
    """The component: the given path, the one pkg-config names, or the system's."""
    if explicit:
        return explicit
    try:
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "kavrinprt"],
                                capture_output=True, text=True, check=True).stdout.strip()
        candidate = os.path.join(libdir, "libkavrinprt.so.1")
        if os.path.exists(candidate):
            return candidate
    except (OSError, subprocess.CalledProcessError):
        pass
    return ctypes.util.find_library("kavrinprt") or "libkavrinprt.so.1"


class KavrinprtError(Exception):
    def __init__(self, number, text, report=None):
        super().__init__(f"error 0x{number:08X}: {text}")
        self.number = number
        self.report = report


class Component:
    """The few functions of kavrinprt.h this script uses."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        obj = ctypes.c_void_p
        text = ctypes.c_char_p
        out_text = ctypes.POINTER(ctypes.c_void_p)  # char**, freed with kavrinprt_free
        self._signatures(lib, {
            "kavrinprt_create": (obj, [text]),
            "kavrinprt_release": (None, [obj]),
            "kavrinprt_free": (None, [ctypes.c_void_p]),
            "kavrinprt_error_number": (ctypes.c_int32, []),
            "kavrinprt_error_text": (text, []),
            "kavrinprt_put_print_tiff_folder": (ctypes.c_int32, [obj, text]),
            "kavrinprt_set_param_text": (ctypes.c_int32, [obj, text, text, ctypes.c_int]),
            "kavrinprt_print_file": (ctypes.c_int32, [obj, text, text, text, ctypes.c_int32,
                                                      ctypes.c_int, text, out_text]),
        })
        self.lib = lib

    @staticmethod
    def _signatures(lib, table):
        for name, (restype, argtypes) in table.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes

    def failure(self, report=None):
        number = self.lib.kavrinprt_error_number() & 0xFFFFFFFF
        text = (self.lib.kavrinprt_error_text() or b"").decode("utf-8")
        return KavrinprtError(number, text, report)

    def take_text(self, pointer):
        """The UTF-8 text of a string the component allocated, which it then frees."""
        if not pointer.value:
            return None
        try:
            return ctypes.string_at(pointer.value).decode("utf-8")
        finally:
            self.lib.kavrinprt_free(pointer)


class Printer:
    def __init__(self, component, prog_id, templates, recipient):
        self.c = component
        self.handle = component.lib.kavrinprt_create(prog_id.encode())
        if not self.handle:
            raise component.failure()
        try:
            self.check(component.lib.kavrinprt_put_print_tiff_folder(self.handle,
                                                                     templates.encode()))
            self.check(component.lib.kavrinprt_set_param_text(
                self.handle, RECIPIENT_PARAMETER.encode(), recipient.encode(), 0))
        except KavrinprtError:
            self.close()
            raise

    def check(self, status):
        if status != 0:
            raise self.c.failure()

    def print_file(self, data, pages, printer):
        report = ctypes.c_void_p()
        status = self.c.lib.kavrinprt_print_file(self.handle, data.encode(), pages.encode(),
                                                 printer.encode(), 0, 0, None,
                                                 ctypes.byref(report))
        # The report comes back also after a failure, and is the caller's to free.
        report_text = self.c.take_text(report)
        if status != 0:
            raise self.c.failure(report_text)

    def close(self):
        if self.handle:
            self.c.lib.kavrinprt_release(self.handle)
            self.handle = None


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
    parser.add_argument("--library", help="path of libkavrinprt.so.1")
    parser.add_argument("-t", "--templates", default="/usr/share/kavrinprt/templates")
    parser.add_argument("-p", "--printer", default="", help="CUPS printer (default: system's)")
    parser.add_argument("-n", "--pages", default="2:1-2", help="copies and sheets")
    parser.add_argument("-r", "--recipient", default="Межрайонная ИФНС России № 1")
    parser.add_argument("data", nargs="*")
    args = parser.parse_args()
    samples = os.path.join(os.path.dirname(args.templates.rstrip("/")), "samples")
    data = args.data or [os.path.join(samples, "demo.txt"),
                         os.path.join(samples, "demo-errors.txt")]

    component = Component(find_library(args.library))
    status = 0
    printer = Printer(component, "KAVRINPrt.KAVRINPrint2", args.templates, args.recipient)
    try:
        for path in data:
            try:
                printer.print_file(path, args.pages, args.printer)
                print(f"printed {path} ({args.pages})")
            except KavrinprtError as e:
                status = 1
                print(f"{path}: {e}", file=sys.stderr)
                if e.number == DATA_ERRORS and e.report:
                    show_report(e.report)
    finally:
        printer.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
