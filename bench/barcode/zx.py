"""ctypes wrapper over libzxdec.so (zxing-cpp 1.4 PDF417)."""
import ctypes, os, struct
import numpy as np
# bench/barcode/run builds the reader into its build folder and names it in KV_ZXDEC
_lib = ctypes.CDLL(os.environ.get("KV_ZXDEC") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzxdec.so"))
_lib.zx_decode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                           ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_buf = ctypes.create_string_buffer(1 << 20)

def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts, i = [], 0
    while len(parts) < 4:
        while data[i:i+1].isspace(): i += 1
        if data[i:i+1] == b"#":
            while data[i:i+1] not in (b"\n", b""): i += 1
            continue
        j = i
        while not data[j:j+1].isspace(): j += 1
        parts.append(data[i:j]); i = j
    i += 1
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[i:i + w*h], np.uint8).reshape(h, w).copy()

def decode(img, try_harder=True, binarizer=0):
    """-> list of (seqIndex, seqSize, ecLevel, bytes)"""
    a = np.ascontiguousarray(img, dtype=np.uint8)
    n_out = ctypes.c_int(0)
    n = _lib.zx_decode(a.ctypes.data, a.shape[1], a.shape[0], int(try_harder), binarizer, _buf, len(_buf), ctypes.byref(n_out))
    raw = _buf.raw[:n_out.value]
    res, at = [], 0
    for _ in range(max(n, 0)):
        si, ss, el = struct.unpack_from("<iii", raw, at); at += 12
        ec = raw[at:at+el].decode(); at += el
        ln, = struct.unpack_from("<i", raw, at); at += 4
        res.append((si, ss, ec, raw[at:at+ln])); at += ln
    return res

def check(res, parts):
    """res: decode() output; parts: the expected symbol contents (one per symbol, in order).
    -> (ok: every part read, misread: some symbol read with content that is none of the parts,
        or a Macro PDF417 index whose content is not that part)"""
    contents = [r[3] for r in res]
    ok = all(p in contents for p in parts)
    mis = False
    for si, ss, ec, c in res:
        if c not in parts:
            mis = True
        elif ss > 0 and (si < 0 or si >= len(parts) or parts[si] != c):
            mis = True
    return ok, mis

def decode_payload(img, expected, try_harder=True, binarizer=0):
    """Joins the symbols read (Macro PDF417 by index, plain symbols in reading order).
    -> (ok vs expected bytes or None, joined bytes, parts, info)"""
    res = decode(img, try_harder, binarizer)
    info = [(r[0], r[1], r[2], len(r[3])) for r in res]
    seq = [r for r in res if r[1] > 0]
    if seq:
        parts = {}
        for r in seq: parts.setdefault(r[0], r[3])
        if len(parts) != seq[0][1]:
            return False, b"", [], info
        plist = [parts[i] for i in range(seq[0][1])]
    else:
        plist = []
        for r in res:
            if r[3] not in plist: plist.append(r[3])
    import itertools
    if expected is None:
        return bool(plist), b"".join(plist), plist, info
    if seq:
        data = b"".join(plist)
        return data == expected, data, plist, info
    for perm in itertools.permutations(plist):
        if b"".join(perm) == expected:
            return True, expected, list(perm), info
    return False, b"".join(plist), plist, info
