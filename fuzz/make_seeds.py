#!/usr/bin/env python3
"""Writes tiny hand-made images of every type Quorvel converts into a folder,
as fuzzing seeds, with Exif blocks for each path of the date editor (both
dates, stale sub-second and zone entries, a date missing, no Exif IFD, no
Exif) in both byte orders, TIFFs of many pages and a CR2's layout:
python3 make_seeds.py OUT_DIR"""
import struct
import sys
import zlib
from pathlib import Path

DATE = b"2001:02:03 04:05:06\0"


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


ASCII, SHORT, LONG, UNDEFINED = 2, 3, 4, 7
SIZES = {1: 1, ASCII: 1, SHORT: 2, LONG: 4, 5: 8, UNDEFINED: 1}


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


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(app_segments=b"", trailer=b""):
    """A 1x1 grey baseline JPEG: one DC and one AC code, a single block."""
    dqt = segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = segment(0xC0, b"\x08\x00\x01\x00\x01\x01\x01\x11\x00")
    dht_dc = segment(0xC4, b"\x00" + b"\x01" + b"\x00" * 15 + b"\x00")
    dht_ac = segment(0xC4, b"\x10" + b"\x01" + b"\x00" * 15 + b"\x00")
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    return b"\xFF\xD8" + app_segments + dqt + sof + dht_dc + dht_ac + sos + b"\x3F" + b"\xFF\xD9" + trailer


def png(extra_chunks=b"", behind_data=b""):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    header = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    data = chunk(b"IDAT", zlib.compress(b"\x00\x80"))
    return b"\x89PNG\r\n\x1a\n" + header + extra_chunks + data + behind_data + chunk(b"IEND", b""), chunk


def raw_profile(kind, keyword, name, profile, png_chunk):
    """A text chunk keeping `profile` as ImageMagick and older writers keep
    Exif in a PNG: a newline, `name`, a newline, the length right-aligned in
    eight places, then the bytes in lower-case hex, 36 a line, each line
    after a newline, and a newline at the end; deflated in zTXt and iTXt."""
    text = b"\n" + name + b"\n" + b"%8d" % len(profile)
    for at in range(0, len(profile), 36):
        text += b"\n" + profile[at:at + 36].hex().encode()
    text += b"\n"
    if kind == b"tEXt":
        return png_chunk(kind, keyword + b"\0" + text)
    before = b"\0" if kind == b"zTXt" else b"\1\0\0\0"
    return png_chunk(kind, keyword + b"\0" + before + zlib.compress(text))


def apple_png(exif=None, exif_after_offsets=False, exif_behind_data=False):
    """A 4x4 RGB PNG laid out as Apple's screenshots are: IHDR, sRGB, pHYs,
    iDOT, then two runs of two rows deflated with a full flush between them,
    the second run in two IDAT chunks. iDOT holds the count of runs, then
    each run's first row, row count and the offset of its first IDAT chunk
    from iDOT's start. Where `exif` is given, an eXIf chunk stands before
    iDOT, between iDOT and the data, or behind the data."""
    _, chunk = png()
    rows = [b"\0" + bytes((x * 60 + y * 40 + c * 90) & 0xFF for x in range(4) for c in range(3)) for y in range(4)]
    deflater = zlib.compressobj(9)
    first = deflater.compress(rows[0] + rows[1]) + deflater.flush(zlib.Z_FULL_FLUSH)
    second = deflater.compress(rows[2] + rows[3]) + deflater.flush()
    half = len(second) // 2
    exif_chunk = chunk(b"eXIf", exif) if exif is not None else b""
    between = exif_chunk if exif_after_offsets else b""
    offsets_size = 12 + 4 + 2 * 12
    offsets = struct.pack(">I", 2)
    offsets += struct.pack(">III", 0, 2, offsets_size + len(between))
    offsets += struct.pack(">III", 2, 2, offsets_size + len(between) + 12 + len(first))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"sRGB", b"\0") + chunk(b"pHYs", struct.pack(">IIB", 5669, 5669, 1))
            + (b"" if exif_after_offsets or exif_behind_data else exif_chunk) + chunk(b"iDOT", offsets) + between
            + chunk(b"IDAT", first) + chunk(b"IDAT", second[:half]) + chunk(b"IDAT", second[half:])
            + (exif_chunk if exif_behind_data else b"") + chunk(b"IEND", b""))


def webp(exif=None, lossy=False, extended=None, xmp=None):
    """A 1x1 WebP: simple (the image chunk alone) or extended (VP8X first),
    with an EXIF and an XMP chunk where given."""
    # lossless: the 1x1 image; lossy: a key frame header of a 1x1 frame
    vp8l = b"\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00"
    vp8 = b"\x30\x01\x00\x9d\x01\x2a\x01\x00\x01\x00" + b"\x02\x00\x34\x25\xa4\x00\x03\x70\x00\xfe\xfb\x94\x00\x00"

    def chunk(kind, payload):
        pad = b"\0" if len(payload) % 2 else b""
        return kind + struct.pack("<I", len(payload)) + payload + pad

    if extended is None:
        extended = exif is not None or xmp is not None
    body = b"WEBP"
    if extended:
        flags = (0x08 if exif is not None else 0) | (0x04 if xmp is not None else 0)
        body += chunk(b"VP8X", bytes([flags, 0, 0, 0]) + b"\0\0\0" + b"\0\0\0")
    body += chunk(b"VP8 ", vp8) if lossy else chunk(b"VP8L", vp8l)
    if exif is not None:
        body += chunk(b"EXIF", exif)
    if xmp is not None:
        body += chunk(b"XMP ", xmp)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def box_of(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def heif(exif):
    """A minimal HEIF file: ftyp, a meta box whose item information names one
    Exif item and whose item location points into mdat, and mdat with that
    item (the distance to the TIFF header, "Exif\0\0", the block)."""
    def box(kind, payload):
        return struct.pack(">I", len(payload) + 8) + kind + payload

    def full_box(kind, version, payload):
        return box(kind, bytes([version, 0, 0, 0]) + payload)

    item = struct.pack(">I", 6) + b"Exif\0\0" + exif
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    hdlr = full_box(b"hdlr", 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    infe = full_box(b"infe", 2, struct.pack(">HH", 1, 0) + b"Exif" + b"\0")
    iinf = full_box(b"iinf", 0, struct.pack(">H", 1) + infe)

    def meta(item_offset):
        iloc = full_box(b"iloc", 0, bytes([0x44, 0x00]) + struct.pack(">HHHHII", 1, 1, 0, 1, item_offset, len(item)))
        return full_box(b"meta", 0, hdlr + iinf + iloc)

    head = ftyp + meta(0)
    return ftyp + meta(len(head) + 8) + box(b"mdat", item)


def motion_photo_xmp(video_length):
    """XMP as a motion photo carries it: a Container:Directory whose last item
    is the video, found by counting its length back from the end of the file."""
    return (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
            b'xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" '
            b'xmlns:Container="http://ns.google.com/photos/1.0/container/" '
            b'xmlns:Item="http://ns.google.com/photos/1.0/container/item/" GCamera:MotionPhoto="1">'
            b'<Container:Directory><rdf:Seq>'
            b'<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/heic" Item:Semantic="Primary" '
            b'Item:Length="0" Item:Padding="8"/></rdf:li>'
            b'<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" '
            b'Item:Length="%d"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF>'
            b'</x:xmpmeta><?xpacket end="w"?>' % video_length)


def heif_layout(exif=None, exif_place="mdat", version=1, offset_size=4, base_offset_size=0, iref=True,
                video=None):
    """A HEIF file with a primary item 1 ('hvc1', its bytes in mdat), a grid
    item 2 in idat, and where `exif` is given an Exif item 3 in mdat, in idat
    or in two extents (the second stored first), linked to item 1. Where
    `video` is given, a motion photo: an XMP item 4 in mdat with its
    container directory, and the video in an 'mpvd' box at the end."""
    def box(kind, payload):
        return struct.pack(">I", len(payload) + 8) + kind + payload

    def full_box(kind, v, payload, flags=0):
        return box(kind, struct.pack(">I", v << 24 | flags) + payload)

    def uint(value, width):
        return value.to_bytes(width, "big") if width else b""

    image, grid = b"coded image data", b"grid"
    item = struct.pack(">I", 6) + b"Exif\0\0" + exif if exif is not None else b""
    items = (3 if exif is not None else 2) + (1 if video is not None else 0)
    infes = full_box(b"infe", 2, struct.pack(">HH", 1, 0) + b"hvc1\0") + full_box(
        b"infe", 2, struct.pack(">HH", 2, 0) + b"grid\0")
    if exif is not None:
        infes += full_box(b"infe", 2, struct.pack(">HH", 3, 0) + b"Exif\0", flags=1)
    xmp = motion_photo_xmp(len(video)) if video is not None else b""
    if video is not None:
        infes += full_box(b"infe", 2, struct.pack(">HH", 4, 0) + b"mime\0application/rdf+xml\0", flags=1)
    links = (box(b"dimg", struct.pack(">HHH", 2, 1, 1)) if iref else b"") + (
        box(b"cdsc", struct.pack(">HHH", 3, 1, 1)) if exif is not None else b"")
    idat = grid + (item if exif_place == "idat" else b"")
    split = len(item) // 2

    def iloc(media_data):
        # (id, method, [(offset, length)]) with offsets from the file's start or idat's
        entries = [(1, 0, [(media_data, len(image))]), (2, 1, [(0, len(grid))])]
        if exif is not None and exif_place == "mdat":
            entries.append((3, 0, [(media_data + len(image), len(item))]))
        elif exif is not None and exif_place == "idat":
            entries.append((3, 1, [(len(grid), len(item))]))
        elif exif is not None:
            at = media_data + len(image)
            entries.append((3, 0, [(at + len(item) - split, split), (at, len(item) - split)]))
        if video is not None:
            entries.append((4, 0, [(media_data + len(image) + len(in_mdat), len(xmp))]))
        id_width = 2 if version < 2 else 4
        out = bytes([offset_size << 4 | 4, base_offset_size << 4]) + uint(len(entries), id_width)
        for item_id, method, extents in entries:
            base = extents[0][0] if base_offset_size else 0
            out += uint(item_id, id_width) + (struct.pack(">H", method) if version else b"")
            out += struct.pack(">H", 0) + uint(base, base_offset_size) + struct.pack(">H", len(extents))
            for offset, length in extents:
                out += uint(offset - base, offset_size) + struct.pack(">I", length)
        return full_box(b"iloc", version, out)

    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    hdlr = full_box(b"hdlr", 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    pitm = full_box(b"pitm", 0, struct.pack(">H", 1))
    iinf = full_box(b"iinf", 0, struct.pack(">H", items) + infes)
    rest = (full_box(b"iref", 0, links) if links else b"") + box(b"idat", idat)

    def meta(media_data):
        return full_box(b"meta", 0, hdlr + pitm + iinf + iloc(media_data) + rest)

    in_mdat = b"" if exif is None or exif_place == "idat" else (
        item if exif_place == "mdat" else item[split:] + item[:split])
    media_data = len(ftyp) + len(meta(0)) + 8
    trailer = box(b"mpvd", video) if video is not None else b""
    return ftyp + meta(media_data) + box(b"mdat", image + in_mdat + xmp) + trailer


def jp2(header_extra=b""):
    def box(kind, payload):
        return struct.pack(">I", len(payload) + 8) + kind + payload

    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, 1, 7, 7, 0, 0))
    colr = box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 17))
    siz = b"\xFF\x51" + struct.pack(">HHIIIIIIIIHBBB", 41, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 7, 1, 1)
    codestream = b"\xFF\x4F" + siz + b"\xFF\xD9"
    return (b"\x00\x00\x00\x0cjP  \r\n\x87\n" + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", ihdr + colr + header_extra) + box(b"jp2c", codestream))


def psd(resources, large=False):
    """A 1x1 grey Photoshop file (a large document, PSB, where `large`): no
    layers, the image uncompressed."""
    header = b"8BPS" + struct.pack(">H6xHIIHH", 2 if large else 1, 1, 1, 1, 8, 1)
    long_field = ">Q" if large else ">I"
    layers = struct.pack(long_field, 0) + struct.pack(">I", 0)
    return (header + struct.pack(">I", 0) + struct.pack(">I", len(resources)) + resources
            + struct.pack(long_field, len(layers)) + layers + struct.pack(">H", 0) + b"\x80")


def psd_resource(resource_id, payload, name=b"", signature=b"8BIM"):
    """An image resource: its name a Pascal string padded to an even length,
    its data padded to an even length."""
    name_field = bytes([len(name)]) + name + (b"\0" if len(name) % 2 == 0 else b"")
    pad = b"\0" if len(payload) % 2 else b""
    return signature + struct.pack(">H", resource_id) + name_field + struct.pack(">I", len(payload)) + payload + pad


def multi_picture_jpeg(exif_segment, table_first, order=b"MM"):
    """A multi-picture JPEG (CIPA DC-007): a first image whose APP2 "MPF"
    segment lists it and a second image right after it, with the Exif
    segment after the table or before it."""
    e = "<" if order == b"II" else ">"
    second = jpeg()

    def table(first_size, second_offset):
        entries_at = 8 + 2 + 3 * 12 + 4
        ifd = struct.pack(e + "H", 3)
        ifd += struct.pack(e + "HHI", 0xB000, UNDEFINED, 4) + b"0100"
        ifd += struct.pack(e + "HHII", 0xB001, LONG, 1, 2)
        ifd += struct.pack(e + "HHII", 0xB002, UNDEFINED, 32, entries_at) + struct.pack(e + "I", 0)
        entries = struct.pack(e + "IIIHH", 0x20030000, first_size, 0, 0, 0)
        entries += struct.pack(e + "IIIHH", 0, len(second), second_offset, 0, 0)
        header = order + struct.pack(e + "HI", 42, 8)
        return segment(0xE2, b"MPF\0" + header + ifd + entries)

    def first(mpf):
        return jpeg(mpf + exif_segment if table_first else exif_segment + mpf)

    size = len(first(table(0, 0)))
    base = 2 + (0 if table_first else len(exif_segment)) + 8
    return first(table(size, size - base)) + second


def odd_jpeg_seeds(blocks):
    """JPEG layouts readers take differently: image tables, Exif headers
    exiv2 or exiftool alone take, two Exif segments, stray bytes, markers
    without a length, "Exif" in segments other than APP1."""
    exif = segment(0xE1, b"Exif\0\0" + blocks["one_date_mm"])
    dated = segment(0xE1, b"Exif\0\0" + blocks["stale_ii"])
    jfif = segment(0xE0, b"JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00")
    return {
        "mpf_after_exif.jpg": multi_picture_jpeg(exif, table_first=False),
        "mpf_before_exif_ii.jpg": multi_picture_jpeg(exif, table_first=True, order=b"II"),
        "mpf_no_exif.jpg": multi_picture_jpeg(b"", table_first=True),
        "mpf_both_dates.jpg": multi_picture_jpeg(dated, table_first=False),
        "two_exif_segments.jpg": jpeg(exif + dated),
        "exif_odd_pad_byte.jpg": jpeg(segment(0xE1, b"Exif\0\x01" + blocks["no_exif_ifd_ii"])),
        "exif_bytes_before_header.jpg": jpeg(segment(0xE1, b"\0\0Exif\0\0" + blocks["both_dates_mm"])),
        "stray_bytes.jpg": jpeg(jfif + b"\x00\x11" + exif),
        "stray_ff00.jpg": jpeg(jfif + b"\xFF\x00" + exif),
        "reserved_marker.jpg": jpeg(b"\xFF\xFA\x00\x04\x00\x00" + exif),
        "restart_marker.jpg": jpeg(b"\xFF\xD0" + exif),
        "fill_bytes.jpg": jpeg(jfif + b"\xFF\xFF\xFF" + exif),
        "exif_in_app0.jpg": jpeg(segment(0xE0, b"Exif\0\0" + blocks["stale_mm"])),
        "exif_in_app13.jpg": jpeg(jfif + segment(0xED, b"Exif\0\0" + blocks["stale_ii"]) + exif),
    }


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    exif_ii = tiff(b"II")
    exif_mm = tiff(b"MM")
    png_plain, png_chunk = png()
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
           b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>'
           b'<?xpacket end="w"?>')
    # exiv2 tells a Photoshop file held in memory from other types only past
    # its first 80 or so bytes, hence the resolution resource
    resolution = psd_resource(0x03ED, struct.pack(">IHHIHH", 72 << 16, 1, 1, 72 << 16, 1, 1))
    version = psd_resource(0x0421, struct.pack(">IB", 1, 1) + b"\0\0\0\0\0\0\0\0" + struct.pack(">I", 1))
    seeds = {
        "tiny.jpg": jpeg(),
        "tiny_exif.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_ii)),
        "tiny_exif_xmp_trailer.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_mm)
                                          + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp),
                                          trailer=b"trailer after the image"),
        # segments past the first 64 KB read, and an end-of-image marker
        # before a trailer longer than the last 64 KB
        "long_head.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_ii)
                              + b"".join(segment(0xFE, bytes([65 + i]) * 40000) for i in range(3))),
        "long_trailer.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_mm), trailer=b"\0" * 70000),
        "tiny.png": png_plain,
        "tiny_exif.png": png(png_chunk(b"eXIf", exif_mm))[0],
        "tiny_ii.tif": exif_ii,
        "tiny_mm.tif": exif_mm,
        "tiny.webp": webp(),
        "tiny_exif.webp": webp(exif_ii),
        "tiny.jp2": jp2(),
        "tiny.psd": psd(resolution + version),
        "tiny_exif.psd": psd(resolution + psd_resource(0x0422, exif_mm)),
    }
    blocks = exif_blocks()
    jfif = segment(0xE0, b"JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00")
    for name, block in blocks.items():
        seeds[f"{name}.jpg"] = jpeg(segment(0xE1, b"Exif\0\0" + block))
    seeds["stale_ii_jfif.jpg"] = jpeg(jfif + segment(0xE1, b"Exif\0\0" + blocks["stale_ii"]))
    seeds["no_exif_jfif.jpg"] = jpeg(jfif + segment(0xFE, b"a comment"))
    # an Exif segment just short of the limit that has to grow: refused
    maker_note = (0x927C, UNDEFINED, b"\x55" * 65320)
    seeds["one_date_full_segment.jpg"] = jpeg(segment(0xE1, b"Exif\0\0" + exif_block(
        b"MM", camera_ifd0(), [(0x9003, ASCII, DATE), maker_note])))
    for name in ("one_date_ii", "no_exif_ifd_mm"):
        seeds[f"{name}.tif"] = blocks[name] + b"\x80"
    seeds["one_date.png"] = png(png_chunk(b"eXIf", blocks["one_date_mm"]))[0]
    seeds["stale.png"] = png(png_chunk(b"eXIf", blocks["stale_ii"]))[0]
    seeds["tiny_lossy.webp"] = webp(lossy=True)
    seeds["extended_no_exif.webp"] = webp(extended=True)
    seeds["extended_xmp.webp"] = webp(xmp=xmp)
    seeds["one_date_xmp.webp"] = webp(blocks["one_date_ii"], lossy=True, xmp=xmp)
    seeds["exif_header.webp"] = webp(b"Exif\0\0" + blocks["stale_mm"])
    seeds["both_dates.heic"] = heif(blocks["stale_mm"])
    seeds["one_date.heic"] = heif(blocks["one_date_ii"])
    seeds.update(odd_jpeg_seeds(blocks))
    # container layouts: HEIF Exif in idat, in two extents, or missing (an
    # item to add, beside iloc versions, 8-byte offsets and base offsets); a
    # PNG eXIf behind "Exif\0\0"; WebP chunks out of order and a frame of
    # width 0; a JPEG 2000 header with a capture-resolution box
    seeds["exif_in_idat.heic"] = heif_layout(blocks["stale_mm"], "idat")
    seeds["one_date_in_idat.heic"] = heif_layout(blocks["one_date_ii"], "idat")
    seeds["exif_in_two_extents.heic"] = heif_layout(blocks["both_dates_ii"], "two extents")
    seeds["one_date_in_two_extents.heic"] = heif_layout(blocks["one_date_mm"], "two extents", version=2)
    seeds["no_exif.heic"] = heif_layout()
    seeds["no_exif_no_iref_iloc_v0.heic"] = heif_layout(version=0, iref=False)
    seeds["no_exif_8_byte_offsets.heic"] = heif_layout(offset_size=8)
    seeds["no_exif_base_offsets.heic"] = heif_layout(offset_size=0, base_offset_size=8)
    # motion photos: the video in a last 'mpvd' box that readers find from
    # the end of the file, through the XMP item's container directory
    video = box_of(b"ftyp", b"isom\0\0\0\0isommp41") + box_of(b"mdat", bytes(range(64)))
    seeds["motion_photo_no_exif.heic"] = heif_layout(video=video)
    seeds["motion_photo_one_date.heic"] = heif_layout(blocks["one_date_mm"], video=video)
    seeds["motion_photo_both_dates.heic"] = heif_layout(blocks["stale_ii"], video=video)
    seeds["motion_photo_base_offsets.heic"] = heif_layout(blocks["one_date_ii"], base_offset_size=4, video=video)
    seeds["exif_header.png"] = png(png_chunk(b"eXIf", b"Exif\0\0" + blocks["stale_ii"]))[0]
    seeds["exif_header_one_date.png"] = png(png_chunk(b"eXIf", b"Exif\0\0" + blocks["one_date_mm"]))[0]

    def riff(*chunks):
        body = b"WEBP" + b"".join(code + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)
                                  for code, data in chunks)
        return b"RIFF" + struct.pack("<I", len(body)) + body
    vp8_zero_width = b"\x30\x01\x00\x9d\x01\x2a\x00\x00\x01\x00" + b"\x02\x00\x34\x25\xa4\x00\x03\x70\x00\xfe\xfb\x94\x00\x00"
    seeds["unknown_alpha_zero_width.webp"] = riff((b"ABCD", b"abcd"), (b"ALPH", b"\0\xff"), (b"VP8 ", vp8_zero_width))
    seeds["extended_unknown_before_alpha.webp"] = riff(
        (b"VP8X", b"\x10" + b"\0" * 9), (b"ABCD", b"abcd"), (b"ALPH", b"\0\xff"),
        (b"VP8 ", vp8_zero_width[:6] + b"\x01" + vp8_zero_width[7:]))
    # TIFF-family layouts: a scan of more pages than any fixed limit, and a
    # CR2 whose maker note the editor has to place before it appends
    seeds["seventy_pages_ii.tif"] = tiff_pages(b"II", 70)
    seeds["seventy_pages_mm.tif"] = tiff_pages(b"MM", 70)
    seeds["one_date.cr2"] = cr2(both_dates=False)
    seeds["both_dates.cr2"] = cr2(both_dates=True)
    # Photoshop: Exif with both dates, without dates, of odd size, missing,
    # beside IPTC, a thumbnail and XMP; resource names; a large document;
    # two Exif resources and one under another program's signature
    iptc = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x78\x00\x09A caption"
    others = (resolution + psd_resource(0x0404, iptc, b"IPTC") + psd_resource(0x040C, b"\0" * 28 + jpeg())
              + psd_resource(0x0424, xmp))
    seeds["both_dates.psd"] = psd(others + psd_resource(0x0422, blocks["stale_mm"]))
    seeds["one_date_named.psd"] = psd(resolution + psd_resource(0x0422, blocks["one_date_ii"], b"Exif"))
    seeds["odd_no_exif_ifd.psd"] = psd(others + psd_resource(0x0422, blocks["no_exif_ifd_mm"] + b"\0"))
    seeds["no_exif.psd"] = psd(others)
    seeds["both_dates.psb"] = psd(others + psd_resource(0x0422, blocks["both_dates_ii"]), large=True)
    seeds["no_exif.psb"] = psd(others, large=True)
    seeds["two_exif.psd"] = psd(resolution + psd_resource(0x0422, blocks["stale_ii"])
                                + psd_resource(0x0422, blocks["one_date_mm"]))
    seeds["exif_under_mesa.psd"] = psd(resolution + psd_resource(0x0422, blocks["stale_ii"], signature=b"MeSa"))
    # Apple's screenshot PNG (iDOT offsets to its IDAT chunks) without Exif
    # and with an eXIf to grow on either side of iDOT or behind the data; an animated WebP whose
    # extended header is empty or one byte
    seeds["apple_screenshot.png"] = apple_png()
    seeds["apple_screenshot_exif_before_offsets.png"] = apple_png(blocks["one_date_ii"])
    seeds["apple_screenshot_exif_after_offsets.png"] = apple_png(blocks["no_exif_ifd_mm"], exif_after_offsets=True)
    seeds["apple_screenshot_exif_behind_data.png"] = apple_png(blocks["one_date_ii"], exif_behind_data=True)
    # PNG eXIf behind the image data, alone and among other chunks
    seeds["exif_behind_data.png"] = png(behind_data=png_chunk(b"eXIf", blocks["stale_ii"]))[0]
    seeds["exif_behind_data_among_others.png"] = png(
        behind_data=png_chunk(b"tIME", b"\x07\xd1\x02\x03\x04\x05\x06") + png_chunk(b"eXIf", blocks["one_date_mm"])
        + png_chunk(b"tEXt", b"Comment\0behind the data"))[0]
    # PNG Exif kept as a raw profile in a text chunk: ImageMagick's zTXt
    # "exif" behind "Exif\0\0", an APP1 profile of a bare TIFF structure
    # (which exiv2 cannot read), a tEXt one behind the image data, and the
    # layout of the copies made of them: the same structure in an eXIf chunk
    # before the text
    exif_text = raw_profile(b"zTXt", b"Raw profile type exif", b"exif", b"Exif\0\0" + blocks["stale_ii"], png_chunk)
    seeds["exif_as_text.png"] = png(exif_text)[0]
    seeds["exif_as_app1_text.png"] = png(raw_profile(b"zTXt", b"Raw profile type APP1", b"generic profile",
                                                     blocks["one_date_mm"], png_chunk))[0]
    seeds["exif_as_text_behind_data.png"] = png(behind_data=raw_profile(
        b"tEXt", b"Raw profile type exif", b"exif", b"Exif\0\0" + blocks["no_exif_ifd_mm"], png_chunk))[0]
    seeds["exif_as_itxt.png"] = png(raw_profile(b"iTXt", b"Raw profile type exif", b"exif",
                                                b"Exif\0\0" + blocks["one_date_ii"], png_chunk))[0]
    seeds["exif_and_the_same_as_text.png"] = png(png_chunk(b"eXIf", blocks["stale_ii"]) + exif_text)[0]
    vp8l = b"\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07"
    seeds["animation_empty_extended_header.webp"] = riff((b"VP8X", b""), (b"ANIM", b"\0" * 6), (b"VP8L", vp8l))
    seeds["animation_short_extended_header.webp"] = riff((b"VP8X", b"\x02"), (b"ANIM", b"\0" * 6),
                                                         (b"VP8L", vp8l), (b"EXIF", blocks["one_date_mm"]))
    seeds["capture_resolution.jp2"] = jp2(struct.pack(">I", 26) + b"res " + struct.pack(">I", 18) + b"resc"
                                          + struct.pack(">HHHHbb", 72, 1, 72, 1, 0, 0))
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
