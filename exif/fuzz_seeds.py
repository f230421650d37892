"""Exif (TIFF) blocks and their builders for every format's fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct

DATE = b"2001:02:03 04:05:06\0"
ASCII, SHORT, LONG, UNDEFINED = 2, 3, 4, 7
SIZES = {1: 1, ASCII: 1, SHORT: 2, LONG: 4, 5: 8, UNDEFINED: 1}
# an empty XMP packet, which JPEG, WebP and Photoshop seeds carry beside Exif
XMP = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>'
       b'<?xpacket end="w"?>')


def ascii(tag, text):
    return (tag, ASCII, text + b"\0")


def exif_block(order, ifd0, exif=None):
    """An Exif (TIFF) structure: IFD0 with `ifd0` entries, and where `exif`
    is not None a link to an Exif IFD with those entries. Entries are
    (tag, type, value bytes or int); values longer than 4 bytes follow the
    tables."""
    e = "<" if order == b"II" else ">"

    def raw(kind, value):
        if isinstance(value, int):
            return struct.pack(e + ("H" if kind == SHORT else "I"), value)
        return value

    tables = [list(ifd0)]
    if exif is not None:
        tables[0].append((0x8769, LONG, 0))  # set below
        tables.append(list(exif))
    tables = [sorted(t, key=lambda entry: entry[0]) for t in tables]
    offsets, at = [], 8
    for t in tables:
        offsets.append(at)
        at += 2 + 12 * len(t) + 4
    if exif is not None:
        tables[0] = [(tag, kind, offsets[1] if tag == 0x8769 else v) for tag, kind, v in tables[0]]
    out, data = order + struct.pack(e + "HI", 42, 8), b""
    for t in tables:
        out += struct.pack(e + "H", len(t))
        for tag, kind, value in t:
            value = raw(kind, value)
            count = len(value) // SIZES[kind]
            if len(value) <= 4:
                field = value + b"\0" * (4 - len(value))
            else:
                field = struct.pack(e + "I", at + len(data))
                data += value + b"\0" * (len(value) % 2)
            out += struct.pack(e + "HHI", tag, kind, count) + field
        out += struct.pack(e + "I", 0)
    return out + data


def camera_ifd0():
    return [ascii(0x010F, b"Seedcam"), ascii(0x0110, b"Model 1"), (0x0112, SHORT, 1)]


def exif_blocks():
    """Exif blocks for each path of the editor, in both byte orders."""
    blocks = {}
    for order in (b"II", b"MM"):
        o = order.decode().lower()
        exposure = struct.pack("<II" if order == b"II" else ">II", 1, 60)
        both = [(0x9003, ASCII, DATE), (0x9004, ASCII, DATE), (0x829A, 5, exposure)]
        stale = both + [ascii(0x9291, b"12"), ascii(0x9292, b"345"),
                        ascii(0x9011, b"+09:00"), ascii(0x9012, b"-05:00")]
        blocks[f"both_dates_{o}"] = exif_block(order, camera_ifd0(), both)
        blocks[f"stale_{o}"] = exif_block(order, camera_ifd0(), stale)
        blocks[f"one_date_{o}"] = exif_block(order, camera_ifd0(), [(0x9003, ASCII, DATE), ascii(0x9291, b"5")])
        # a date that is not 20 ASCII bytes cannot be overwritten in place
        blocks[f"short_date_{o}"] = exif_block(order, camera_ifd0(),
                                               [ascii(0x9003, b"2001:02:03"), (0x9004, ASCII, DATE)])
        blocks[f"no_exif_ifd_{o}"] = exif_block(order, camera_ifd0())
    return blocks
