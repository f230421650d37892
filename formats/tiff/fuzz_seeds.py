"""TIFF and CR2 fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct

from seed_modules import load

exif_seeds = load("exif")
DATE = exif_seeds.DATE
ASCII, SHORT, LONG, UNDEFINED = exif_seeds.ASCII, exif_seeds.SHORT, exif_seeds.LONG, exif_seeds.UNDEFINED


def tiff(order):
    """A 1x1 grey TIFF whose Exif IFD holds both capture dates."""
    e = "<" if order == b"II" else ">"
    ifd0_tags = 9
    ifd0 = 8
    exif_ifd = ifd0 + 2 + ifd0_tags * 12 + 4
    exif_tags = 3
    dates = exif_ifd + 2 + exif_tags * 12 + 4
    pixel = dates + 2 * len(DATE) + 4

    def entry(tag, kind, count, value):
        if kind == 3 and count == 1:
            return struct.pack(e + "HHIHH", tag, kind, count, value, 0)
        return struct.pack(e + "HHII", tag, kind, count, value)

    out = order + struct.pack(e + "HI", 42, ifd0)
    out += struct.pack(e + "H", ifd0_tags)
    out += entry(0x0100, 3, 1, 1)  # width
    out += entry(0x0101, 3, 1, 1)  # height
    out += entry(0x0102, 3, 1, 8)  # bits per sample
    out += entry(0x0103, 3, 1, 1)  # no compression
    out += entry(0x0106, 3, 1, 1)  # black is zero
    out += entry(0x0111, 4, 1, pixel)  # strip offsets
    out += entry(0x0116, 3, 1, 1)  # rows per strip
    out += entry(0x0117, 4, 1, 1)  # strip byte counts
    out += entry(0x8769, 4, 1, exif_ifd)
    out += struct.pack(e + "I", 0)
    out += struct.pack(e + "H", exif_tags)
    out += entry(0x9003, 2, len(DATE), dates)
    out += entry(0x9004, 2, len(DATE), dates + len(DATE))
    out += entry(0x9291, 2, 4, struct.unpack(e + "I", b"12\0\0")[0])  # sub-second, inline
    out += struct.pack(e + "I", 0)
    out += DATE + DATE + b"\0\0\0\0" + b"\x80"
    return out


def tiff_pages(order, pages):
    """A TIFF of `pages` 1x1 grey pages, each IFD followed by its pixel and
    linked to the next: more pages than a fixed limit of IFDs would take."""
    e = "<" if order == b"II" else ">"
    page_size = 2 + 8 * 12 + 4 + 2
    out = order + struct.pack(e + "HI", 42, 8)
    for page in range(pages):
        at = len(out)
        out += struct.pack(e + "H", 8)
        for tag, kind, value in ((0x0100, 3, 1), (0x0101, 3, 1), (0x0102, 3, 8), (0x0103, 3, 1), (0x0106, 3, 1),
                                 (0x0111, 4, at + page_size - 2), (0x0116, 3, 1), (0x0117, 4, 1)):
            field = struct.pack(e + "HH", value, 0) if kind == 3 else struct.pack(e + "I", value)
            out += struct.pack(e + "HHI", tag, kind, 1) + field
        out += struct.pack(e + "I", at + page_size if page + 1 < pages else 0)
        out += bytes([0x80 + page % 128, 0])
    return out


def cr2(both_dates):
    """A CR2's layout in small: "CR" and the raw IFD's place after the
    header, four IFDs in a chain (the image, a thumbnail, a preview, the raw
    data), make and model, an Exif IFD with one or both dates and a Canon
    maker note (a bare IFD whose values are placed from the file's start)."""
    e = "<"
    data = bytearray()
    data_at = 0x200  # the tables fit before it

    def value(raw):
        nonlocal data
        at = data_at + len(data)
        data += raw + b"\0" * (len(raw) % 2)
        return at

    def ifd(entries, next_ifd):
        out = struct.pack(e + "H", len(entries))
        for tag, kind, count, field in sorted(entries):
            out += struct.pack(e + "HHI", tag, kind, count) + (
                field if isinstance(field, bytes) else struct.pack(e + "I", field))
        return out + struct.pack(e + "I", next_ifd)

    strip = value(b"\x80" * 4)
    make, model = value(b"Canon\0"), value(b"Canon EOS Seed\0")
    note_at = data_at + len(data)
    note_values = note_at + 2 + 2 * 12 + 4
    note = struct.pack(e + "H", 2) + struct.pack(e + "HHII", 0x0001, SHORT, 4, note_values)
    note += struct.pack(e + "HHII", 0x0006, ASCII, 12, note_values + 8) + struct.pack(e + "I", 0)
    note += struct.pack(e + "HHHH", 1, 2, 3, 4) + b"Seed camera\0"
    value(note)
    dates = [(0x9003, ASCII, len(DATE), value(DATE))]
    if both_dates:
        dates.append((0x9004, ASCII, len(DATE), value(DATE)))
    offsets = [0x10, 0x90, 0xD0, 0x110, 0x160]  # IFD0 to IFD3, then the Exif IFD
    image = [(0x0100, SHORT, 1, struct.pack(e + "HH", 2, 0)), (0x0101, SHORT, 1, struct.pack(e + "HH", 2, 0)),
             (0x0111, LONG, 1, strip), (0x0117, LONG, 1, 4)]
    tables = [
        ifd(image + [(0x010F, ASCII, 6, make), (0x0110, ASCII, 15, model), (0x8769, LONG, 1, offsets[4])],
            offsets[1]),
        ifd([(0x0201, LONG, 1, strip), (0x0202, LONG, 1, 4)], offsets[2]),
        ifd(image, offsets[3]),
        ifd(image + [(0xC5D8, LONG, 1, 1)], 0),
        ifd(dates + [(0x927C, UNDEFINED, len(note), note_at)], 0),
    ]
    out = bytearray(b"II*\0" + struct.pack(e + "I", offsets[0]) + b"CR\2\0" + struct.pack(e + "I", offsets[3]))
    for at, table in zip(offsets, tables):
        out += b"\0" * (at - len(out))
        assert len(out) == at and at + len(table) <= (offsets + [data_at])[offsets.index(at) + 1]
        out += table
    out += b"\0" * (data_at - len(out))
    return bytes(out + data)


def seeds(blocks) -> dict[str, bytes]:
    """TIFFs in both byte orders (with both dates, one, no Exif IFD) and
    TIFF-family layouts."""
    out = {
        "tiny_ii.tif": tiff(b"II"),
        "tiny_mm.tif": tiff(b"MM"),
    }
    for name in ("one_date_ii", "no_exif_ifd_mm"):
        out[f"{name}.tif"] = blocks[name] + b"\x80"
    # TIFF-family layouts: a scan of more pages than any fixed limit, and a
    # CR2 whose maker note the editor has to place before it appends
    out["seventy_pages_ii.tif"] = tiff_pages(b"II", 70)
    out["seventy_pages_mm.tif"] = tiff_pages(b"MM", 70)
    out["one_date.cr2"] = cr2(both_dates=False)
    out["both_dates.cr2"] = cr2(both_dates=True)
    return out
