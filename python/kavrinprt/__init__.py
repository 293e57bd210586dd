"""KAVRINPrt from Python: printing, previewing and rendering tax declarations on their
official forms, through the component's C interface (ctypes; nothing to build).

    import kavrinprt
    printer = kavrinprt.KAVRINPrint2()
    printer.PrintTiffFolder = "/usr/share/kavrinprt/templates"
    printer.SetPrintTiffParam("Наименование налогового органа-получателя", "ИФНС России № 1")
    pdf = printer.RenderToBytes("declaration.txt", is_file=True)
    printer.PrintFile("declaration.txt", "2:1-3")

Arguments are str. A failure raises KavrinError with .number (the 32-bit error number the C
interface returns, as an unsigned int: 0x80040014 for data that break the rules of their
form) and .description; .report holds the validation report's XML text, if any. Every
request method takes report=: the XML text of the caller's report ("" for an empty one); the
request's report comes back as the method's result (None when it stays empty) and on
KavrinError.report. Objects may be used from any thread, one thread at a time each; calls
release the interpreter lock while the component works.

The library is KAVRINPRT_LIBRARY when set, else the one this module was installed with,
else libkavrinprt.so.1 from the system's library path."""

import ctypes
import os

__all__ = ["KavrinError", "KAVRINPrint", "KAVRINPrint2", "KAVRINPrint3", "RECIPIENT_PARAMETER",
           "DATA_ERRORS"]

RECIPIENT_PARAMETER = "Наименование налогового органа-получателя"
DATA_ERRORS = 0x80040014
INVALID_ARGUMENT = 0x80070057


class KavrinError(Exception):
    """A failure of the component: its number and description."""

    def __init__(self, number, description, report=None):
        super().__init__(f"0x{number:08X}: {description}")
        self.number = number
        self.description = description
        self.report = report


def _library_path():
    explicit = os.environ.get("KAVRINPRT_LIBRARY")
    if explicit:
        return explicit
    try:
        from ._library import LIBRARY  # written by the build and by the install
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY)
        if os.path.exists(path):
            return os.path.normpath(path)
    except ImportError:
        pass
    return "libkavrinprt.so.1"


_c = ctypes.CDLL(_library_path())
_obj = ctypes.c_void_p
_text = ctypes.c_char_p
_out_text = ctypes.POINTER(ctypes.c_void_p)  # char**, freed with kavrinprt_free
_i32 = ctypes.c_int32
_int = ctypes.c_int

for _name, _restype, _argtypes in [
        ("kavrinprt_create", _obj, [_text]),
        ("kavrinprt_release", None, [_obj]),
        ("kavrinprt_free", None, [ctypes.c_void_p]),
        ("kavrinprt_error_number", _i32, []),
        ("kavrinprt_error_text", _text, []),
        ("kavrinprt_get_print_tiff_folder", _i32, [_obj, _out_text]),
        ("kavrinprt_put_print_tiff_folder", _i32, [_obj, _text]),
        ("kavrinprt_get_param", _i32, [_obj, _text, _int, _out_text]),
        ("kavrinprt_set_param_text", _i32, [_obj, _text, _text, _int]),
        ("kavrinprt_set_param_long", _i32, [_obj, _text, _i32, _int]),
        ("kavrinprt_print_file", _i32, [_obj, _text, _text, _text, _i32, _int, _text, _out_text]),
        ("kavrinprt_print_data", _i32, [_obj, _text, _text, _text, _i32, _int, _text, _out_text]),
        ("kavrinprt_preview_file", _i32, [_obj, _text, _i32, _i32, _int, _text, _out_text]),
        ("kavrinprt_preview_data", _i32, [_obj, _text, _i32, _i32, _int, _text, _out_text]),
        ("kavrinprt_render_file", _i32, [_obj, _text, _text, _text, _int, _text, _out_text]),
        ("kavrinprt_render_data", _i32, [_obj, _text, _text, _text, _int, _text, _out_text]),
        ("kavrinprt_render_to_memory", _i32,
         [_obj, _text, _int, _text, _text, ctypes.POINTER(ctypes.c_void_p),
          ctypes.POINTER(ctypes.c_size_t), _int, _text, _out_text]),
]:
    _function = getattr(_c, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes


def _failure(report=None):
    number = _c.kavrinprt_error_number() & 0xFFFFFFFF
    text = (_c.kavrinprt_error_text() or b"").decode("utf-8", "replace")
    return KavrinError(number, text, report)


def _check(status):
    if status != 0:
        raise _failure()


def _arg(value, name):
    """The UTF-8 bytes of a str argument; a lone surrogate is left for the component to refuse
    by its argument's name."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be str, not {type(value).__name__}")
    if "\0" in value:
        raise KavrinError(INVALID_ARGUMENT, f"Аргумент {name} содержит нулевой символ")
    return value.encode("utf-8", "surrogatepass")


def _take(pointer):
    """The text of a string the component allocated, which is then freed."""
    if not pointer.value:
        return None
    try:
        return ctypes.string_at(pointer.value).decode("utf-8")
    finally:
        _c.kavrinprt_free(pointer)


def _with_report(report, call):
    """Runs call(report_in, report_out); returns the report text; raises with it on failure."""
    if report is None:
        _check(call(None, None))
        return None
    out = ctypes.c_void_p()
    status = call(_arg(report, "report"), ctypes.byref(out))
    text = _take(out)  # also after a failure
    if status != 0:
        raise _failure(text)
    return text


class _KAVRINPrintBase:
    _prog_id = None

    def __init__(self):
        self._handle = _c.kavrinprt_create(self._prog_id.encode())
        if not self._handle:
            raise _failure()

    def close(self):
        """Releases the object now (also done when it is collected)."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _c.kavrinprt_release(handle)

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def _h(self):
        if not self._handle:
            raise KavrinError(INVALID_ARGUMENT, "Нет объекта")
        return self._handle

    @property
    def PrintTiffFolder(self):
        value = ctypes.c_void_p()
        _check(_c.kavrinprt_get_print_tiff_folder(self._h, ctypes.byref(value)))
        return _take(value) or ""

    @PrintTiffFolder.setter
    def PrintTiffFolder(self, folder):
        _check(_c.kavrinprt_put_print_tiff_folder(self._h, _arg(folder, "folder")))

    def _get_param(self, name, for_1c):
        value = ctypes.c_void_p()
        _check(_c.kavrinprt_get_param(self._h, _arg(name, "name"), for_1c, ctypes.byref(value)))
        return _take(value)

    def _set_param(self, name, value, for_1c):
        key = _arg(name, "name")
        if isinstance(value, bool) or not isinstance(value, (str, int, type(None))):
            raise TypeError(f"value must be str, int or None, not {type(value).__name__}")
        if isinstance(value, int):
            if not -2**31 <= value < 2**31:
                raise OverflowError("value does not fit 32 bits")
            _check(_c.kavrinprt_set_param_long(self._h, key, value, for_1c))
        else:
            _check(_c.kavrinprt_set_param_text(
                self._h, key, None if value is None else _arg(value, "value"), for_1c))

    def GetPrintTiffParam(self, name):
        """The parameter's text; None when it was never set."""
        return self._get_param(name, 0)

    def GetPrintTiffParam1C(self, name):
        return self._get_param(name, 1)

    def SetPrintTiffParam(self, name, value):
        self._set_param(name, value, 0)

    def SetPrintTiffParam1C(self, name, value):
        self._set_param(name, value, 1)

    def _print(self, function, data, name, pages, printer, show_progress, for_1c, report):
        args = (_arg(data, name), _arg(pages, "pages"), _arg(printer, "printer"))
        return _with_report(report, lambda rin, rout: function(
            self._h, *args, show_progress, for_1c, rin, rout))

    def PrintFile(self, file, pages="", printer="", show_progress=0, report=None):
        return self._print(_c.kavrinprt_print_file, file, "file", pages, printer, show_progress,
                           0, report)

    def PrintFile1C(self, file, pages="", printer="", show_progress=0, report=None):
        return self._print(_c.kavrinprt_print_file, file, "file", pages, printer, show_progress,
                           1, report)

    def PrintData(self, data, pages="", printer="", show_progress=0, report=None):
        return self._print(_c.kavrinprt_print_data, data, "data", pages, printer, show_progress,
                           0, report)

    def PrintData1C(self, data, pages="", printer="", show_progress=0, report=None):
        return self._print(_c.kavrinprt_print_data, data, "data", pages, printer, show_progress,
                           1, report)

    def _preview(self, function, data, name, hwnd_parent, allow_print, for_1c, report):
        text = _arg(data, name)
        return _with_report(report, lambda rin, rout: function(
            self._h, text, hwnd_parent, allow_print, for_1c, rin, rout))

    def _render(self, function, data, name, target, pages, for_1c, report):
        args = (_arg(data, name), _arg(pages, "pages"), _arg(target, "target"))
        return _with_report(report, lambda rin, rout: function(self._h, *args, for_1c, rin, rout))

    def RenderFile(self, path, target, pages="", report=None):
        """Renders the data file's sheets: target *.pdf one PDF, *.tif/*.tiff one multi-page
        TIFF, an existing folder one TIFF per sheet."""
        return self._render(_c.kavrinprt_render_file, path, "file", target, pages, 0, report)

    def RenderFile1C(self, path, target, pages="", report=None):
        return self._render(_c.kavrinprt_render_file, path, "file", target, pages, 1, report)

    def RenderData(self, text, target, pages="", report=None):
        return self._render(_c.kavrinprt_render_data, text, "data", target, pages, 0, report)

    def RenderData1C(self, text, target, pages="", report=None):
        return self._render(_c.kavrinprt_render_data, text, "data", target, pages, 1, report)

    def _render_to_bytes(self, data, format, pages, is_file, for_1c, report):
        args = (_arg(data, "file" if is_file else "data"), 1 if is_file else 0,
                _arg(pages, "pages"), _arg(format, "format"))
        pointer, size = ctypes.c_void_p(), ctypes.c_size_t()

        def call(rin, rout):
            return _c.kavrinprt_render_to_memory(self._h, *args, ctypes.byref(pointer),
                                                 ctypes.byref(size), for_1c, rin, rout)
        _with_report(report, call)
        try:
            return ctypes.string_at(pointer.value, size.value) if pointer.value else b""
        finally:
            _c.kavrinprt_free(pointer)

    def RenderToBytes(self, data, format="pdf", pages="", is_file=False, report=None):
        """The rendered document's bytes: format "pdf" or "tiff"; data is the data text, or
        a data file's name with is_file=True."""
        return self._render_to_bytes(data, format, pages, is_file, 0, report)

    def RenderToBytes1C(self, data, format="pdf", pages="", is_file=False, report=None):
        return self._render_to_bytes(data, format, pages, is_file, 1, report)


class _Preview12(_KAVRINPrintBase):
    def PreviewFile(self, file, hwnd_parent=0, report=None):
        """Shows the preview window; returns when it is closed."""
        return self._preview(_c.kavrinprt_preview_file, file, "file", hwnd_parent, 1, 0, report)

    def PreviewFile1C(self, file, hwnd_parent=0, report=None):
        return self._preview(_c.kavrinprt_preview_file, file, "file", hwnd_parent, 1, 1, report)

    def PreviewData(self, data, hwnd_parent=0, report=None):
        return self._preview(_c.kavrinprt_preview_data, data, "data", hwnd_parent, 1, 0, report)

    def PreviewData1C(self, data, hwnd_parent=0, report=None):
        return self._preview(_c.kavrinprt_preview_data, data, "data", hwnd_parent, 1, 1, report)


class KAVRINPrint(_Preview12):
    _prog_id = "KAVRINPrt.KAVRINPrint"


class KAVRINPrint2(_Preview12):
    _prog_id = "KAVRINPrt.KAVRINPrint2"


class KAVRINPrint3(_KAVRINPrintBase):
    _prog_id = "KAVRINPrt.KAVRINPrint3"

    def PreviewFile(self, file, hwnd_parent=0, allow_print=1, report=None):
        """allow_print 0 opens the preview without its print and save commands."""
        return self._preview(_c.kavrinprt_preview_file, file, "file", hwnd_parent, allow_print,
                             0, report)

    def PreviewFile1C(self, file, hwnd_parent=0, allow_print=1, report=None):
        return self._preview(_c.kavrinprt_preview_file, file, "file", hwnd_parent, allow_print,
                             1, report)

    def PreviewData(self, data, hwnd_parent=0, allow_print=1, report=None):
        return self._preview(_c.kavrinprt_preview_data, data, "data", hwnd_parent, allow_print,
                             0, report)

    def PreviewData1C(self, data, hwnd_parent=0, allow_print=1, report=None):
        return self._preview(_c.kavrinprt_preview_data, data, "data", hwnd_parent, allow_print,
                             1, report)
