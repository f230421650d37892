#!/usr/bin/env python3
"""Writes tiny hand-made images of every type Quorvel converts into a folder,
as fuzzing seeds: python3 make_seeds.py OUT_DIR"""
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


def png(extra_chunks=b""):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    header = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    data = chunk(b"IDAT", zlib.compress(b"\x00\x80"))
    return b"\x89PNG\r\n\x1a\n" + header + extra_chunks + data + chunk(b"IEND", b""), chunk


def webp(exif=None):
    # 1x1 lossless image
    vp8l = b"\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00"

    def chunk(kind, payload):
        pad = b"\0" if len(payload) % 2 else b""
        return kind + struct.pack("<I", len(payload)) + payload + pad

    body = b"WEBP"
    if exif is not None:
        flags = 0x08  # Exif present
        body += chunk(b"VP8X", bytes([flags, 0, 0, 0]) + b"\0\0\0" + b"\0\0\0")
        body += chunk(b"VP8L", vp8l) + chunk(b"EXIF", exif)
    else:
        body += chunk(b"VP8L", vp8l)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def jp2():
    def box(kind, payload):
        return struct.pack(">I", len(payload) + 8) + kind + payload

    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, 1, 7, 7, 0, 0))
    colr = box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 17))
    siz = b"\xFF\x51" + struct.pack(">HHIIIIIIIIHBBB", 41, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 7, 1, 1)
    codestream = b"\xFF\x4F" + siz + b"\xFF\xD9"
    return (b"\x00\x00\x00\x0cjP  \r\n\x87\n" + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", ihdr + colr) + box(b"jp2c", codestream))


def psd(resources):
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 1, 1, 1, 8, 1)
    return (header + struct.pack(">I", 0) + struct.pack(">I", len(resources)) + resources
            + struct.pack(">I", 0) + struct.pack(">H", 0) + b"\x80")


def psd_resource(resource_id, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return b"8BIM" + struct.pack(">HHI", resource_id, 0, len(payload)) + payload + pad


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
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
