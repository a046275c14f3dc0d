#!/usr/bin/env python3
"""Zip archives for the zip driver's tests and the seed corpus of its fuzz target.

    python3 zip_fixtures.py OUT_DIR NAME...   writes OUT_DIR/NAME.zip for each recipe NAME
    python3 zip_fixtures.py --corpus DIR      writes the seed corpus (small good and bad archives;
                                              the found-* inputs beside them come from fuzz runs)

Ordinary archives come from Python's zipfile, a writer independent of ours.
The ZIP64 form and entries that zipfile does not write (Deflate64, encrypted
flags, names that leave the mount point, saturated fields) come from the small
writer below; every archive it makes is read back with zipfile as a check.
"""
import io
import os
import random
import struct
import sys
import warnings
import zipfile
import zlib

DATE = (2020, 5, 17, 13, 45, 30)
FOLDER_ATTR = (0o40755 << 16) | 0x10


def text(n):
    """Text that deflates well; ZDriverTest.cpp makes the same."""
    out = b"".join(b"line %d vertex normal\n" % i for i in range(n // 10 + 1))
    return out[:n]


def noise(n, seed=1):
    """Bytes that do not deflate; the same as pattern() of FileTestSupport.h."""
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


# --- archives by zipfile -------------------------------------------------------


def zipfile_archive(entries, comment=b""):
    """entries: (name, data, compress_type, external_attr or None)."""
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are meant
        with zipfile.ZipFile(out, "w") as z:
            for name, data, method, attr in entries:
                info = zipfile.ZipInfo(name, DATE)
                info.compress_type = method
                if attr is not None:
                    info.external_attr = attr
                z.writestr(info, data)
            z.comment = comment
    return out.getvalue()


STORED, DEFLATED, BZIP2 = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2

SMALL = [
    ("Readme.TXT", b"hello zip\n" * 50, DEFLATED, None),
    ("empty.txt", b"", STORED, None),
    ("Data/", b"", STORED, FOLDER_ATTR),
    ("Data/Stored.bin", noise(2000), STORED, None),
    ("Data/Sub/Text.txt", text(20000), DEFLATED, None),
    ("Data/Sub/Empty.txt", b"", DEFLATED, None),
]


def small():
    return zipfile_archive(SMALL)


def large():
    # More than 1 MiB of compressed bytes, and a long stream.
    return zipfile_archive([
        ("Noise.bin", noise(1536 * 1024), DEFLATED, None),
        ("Text.txt", text(3 << 20), DEFLATED, None),
    ])


def folders():
    return zipfile_archive([("A/", b"", STORED, FOLDER_ATTR), ("A/B/", b"", STORED, FOLDER_ATTR),
                            ("C/", b"", STORED, FOLDER_ATTR)])


def names():
    return zipfile_archive([
        ("UPPER/CASE.TXT", b"upper", STORED, None),
        ("NoDir/", b"", STORED, 0),            # a name ending with '/' but no folder attribute
        ("same.txt", b"first", STORED, None),
        ("same.txt", b"second", DEFLATED, None),
        ("./dot.txt", b"dot", STORED, None),
        ("x/../inside.txt", b"inside", STORED, None),
        ("/abs.txt", b"abs", STORED, None),
        ("a\\back.txt", b"back", STORED, None),
    ])


def slash_names():
    # Folders as the JDK's jar writes them (a name ending with '/', no folder
    # attribute), a file of such a name with bytes, and names that climb out
    # of the mount point and back in under another case.
    return zipfile_archive([
        ("META-INF/", b"", STORED, 0),
        ("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n", DEFLATED, 0),
        ("weird/", b"twelve bytes", STORED, 0),
        ("../M/back.txt", b"back", STORED, None),
        ("Sub\\..\\..\\M\\Deep/x.txt", text(300), DEFLATED, None),
    ])


def comment():
    return zipfile_archive(SMALL[:2], comment=b"an archive comment")


def empty():
    return zipfile_archive([])


def bzip2():
    return zipfile_archive([("b.txt", text(1000), BZIP2, None), ("s.txt", b"stored", STORED, None)])


# --- archives by our own writer -----------------------------------------------


def dos_date_time(t):
    year, month, day, hour, minute, second = t
    return ((year - 1980) << 9) | (month << 5) | day, (hour << 11) | (minute << 5) | (second // 2)


def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    def __init__(self, name, data=b"", method=8, flags=0, attr=0, big=(), extra_before=b"", packed=None,
                 date=DATE):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data
        self.method = method
        self.flags = flags
        self.attr = attr
        self.big = set(big)  # saturated fields: "usize", "csize", "offset", "disk"
        self.extra_before = extra_before
        self.packed = packed if packed is not None else (deflate(data) if method in (8, 9) else data)
        self.date = date


def zip64_block(entry, offset, size=None):
    body = b""
    if "usize" in entry.big:
        body += struct.pack("<Q", len(entry.data))
    if "csize" in entry.big:
        body += struct.pack("<Q", len(entry.packed))
    if "offset" in entry.big:
        body += struct.pack("<Q", offset)
    if "disk" in entry.big:
        body += struct.pack("<I", 0)
    return struct.pack("<HH", 1, len(body) if size is None else size) + body


def write_archive(entries, zip64=False, zip64_extra=True, comment=b""):
    """Local headers and data, the central directory, then (ZIP64) the ZIP64
    record and locator, then the end record with saturated fields."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        date, time = dos_date_time(e.date)
        crc = zlib.crc32(e.data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, time, date, crc,
                           len(e.packed), len(e.data), len(e.name), 0)
        out += e.name + e.packed
        extra = e.extra_before + (zip64_block(e, offset) if zip64 and zip64_extra else b"")
        sat = lambda field, value, full=0xFFFFFFFF: full if field in e.big else value
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45 if zip64 else 20, e.flags, e.method,
                               time, date, crc, sat("csize", len(e.packed)), sat("usize", len(e.data)),
                               len(e.name), len(extra), 0, sat("disk", 0, 0xFFFF), 0, e.attr,
                               sat("offset", offset))
        central += e.name + extra
    cd_offset = len(out)
    out += central
    if zip64:
        record_offset = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                           len(central), cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, record_offset, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), cd_offset,
                           len(comment))
    out += comment
    check(bytes(out), entries)
    return bytes(out)


def check(archive, entries):
    """zipfile must read back every name, and the data of what it can decode."""
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        infos = z.infolist()
        assert [i.filename.encode() for i in infos] == [e.name for e in entries], infos
        for info, e in zip(infos, entries):
            if e.method in (0, 8) and not e.flags & 1:
                assert z.read(info) == e.data, info


def zip64():
    return write_archive([
        Entry("s.txt", b"stored bytes", method=0, big=("usize", "csize", "offset")),
        Entry("Deep/D.txt", text(5000), big=("usize", "csize", "offset", "disk")),
        Entry("Deep/", attr=0x10, method=0, big=("offset",), extra_before=struct.pack("<HH", 0x5455, 5) + b"\1" * 5),
    ], zip64=True)


def zip64_unsaturated():
    # ZIP64 records, but no entry needs its block: each carries an empty one.
    return write_archive([Entry("a.txt", b"a", method=0), Entry("b.txt", text(300))], zip64=True)


def zip64_no_extra():
    return write_archive([Entry("a.txt", b"a", method=0)], zip64=True, zip64_extra=False)


def methods():
    return write_archive([
        Entry("plain.txt", b"plain", method=0),
        Entry("deflate64.bin", text(1000), method=9),
        Entry("encrypted.txt", b"secret", method=0, flags=1),
        Entry("encrypted-deflated.txt", text(100), flags=1),
        Entry("shrunk.bin", b"x" * 10, method=1, packed=b"0123456789"),
    ])


def dates():
    # A valid date, the DOS epoch, and dates that name no moment.
    return write_archive([
        Entry("leap.txt", b"1", method=0, date=(2024, 2, 29, 23, 59, 58)),
        Entry("epoch.txt", b"2", method=0, date=(1980, 1, 1, 0, 0, 0)),
        Entry("feb30.txt", b"3", method=0, date=(2023, 2, 30, 0, 0, 0)),
        Entry("month0.txt", b"4", method=0, date=(2023, 0, 1, 0, 0, 0)),
        Entry("hour24.txt", b"5", method=0, date=(2023, 1, 1, 24, 0, 0)),
    ])


ESCAPES = ["../evil.txt", "a/../../evil.txt", "..\\evil.txt", ".x/../../evil.txt", "a/b/../../../evil.txt",
           "../", "sub/../../"]


def escape(i):
    name = ESCAPES[i]
    attr = 0x10 if name.endswith("/") else 0
    return lambda: write_archive([Entry("ok.txt", b"ok", method=0), Entry(name, b"evil", method=0, attr=attr)])


RECIPES = {
    "small": small, "large": large, "folders": folders, "names": names, "slash-names": slash_names,
    "comment": comment, "empty": empty,
    "bzip2": bzip2, "zip64": zip64, "zip64-unsaturated": zip64_unsaturated, "zip64-no-extra": zip64_no_extra,
    "methods": methods, "dates": dates,
}
RECIPES.update({"escape-%d" % i: escape(i) for i in range(len(ESCAPES))})


def main(argv):
    if len(argv) == 2 and argv[0] == "--corpus":
        os.makedirs(argv[1], exist_ok=True)
        for name, make in RECIPES.items():
            if name == "large":
                continue
            data = make()
            with open(os.path.join(argv[1], name), "wb") as f:
                f.write(data)
            with open(os.path.join(argv[1], name + "-cut"), "wb") as f:
                f.write(data[: len(data) * 2 // 3])
        return 0
    if len(argv) < 2 or any(name not in RECIPES for name in argv[1:]):
        print(__doc__, "recipes:", " ".join(RECIPES), file=sys.stderr)
        return 2
    for name in argv[1:]:
        with open(os.path.join(argv[0], name + ".zip"), "wb") as f:
            f.write(RECIPES[name]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
