"""WebP fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct

from seed_modules import load

exif_seeds = load("exif")
tiff_seeds = load("formats/tiff")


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


def riff(*chunks):
    body = b"WEBP" + b"".join(code + struct.pack("<I", len(data)) + data + b"\0" * (len(data) % 2)
                              for code, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def seeds(blocks) -> dict[str, bytes]:
    """Simple lossy and lossless WebPs, extended ones with and without EXIF
    and XMP, and chunk layouts readers take differently."""
    xmp = exif_seeds.XMP
    out = {
        "tiny.webp": webp(),
        "tiny_exif.webp": webp(tiff_seeds.tiff(b"II")),
    }
    out["tiny_lossy.webp"] = webp(lossy=True)
    out["extended_no_exif.webp"] = webp(extended=True)
    out["extended_xmp.webp"] = webp(xmp=xmp)
    out["one_date_xmp.webp"] = webp(blocks["one_date_ii"], lossy=True, xmp=xmp)
    out["exif_header.webp"] = webp(b"Exif\0\0" + blocks["stale_mm"])
    # WebP chunks out of order and a frame of width 0
    vp8_zero_width = b"\x30\x01\x00\x9d\x01\x2a\x00\x00\x01\x00" + b"\x02\x00\x34\x25\xa4\x00\x03\x70\x00\xfe\xfb\x94\x00\x00"
    out["unknown_alpha_zero_width.webp"] = riff((b"ABCD", b"abcd"), (b"ALPH", b"\0\xff"), (b"VP8 ", vp8_zero_width))
    out["extended_unknown_before_alpha.webp"] = riff(
        (b"VP8X", b"\x10" + b"\0" * 9), (b"ABCD", b"abcd"), (b"ALPH", b"\0\xff"),
        (b"VP8 ", vp8_zero_width[:6] + b"\x01" + vp8_zero_width[7:]))
    # an animated WebP whose extended header is empty or one byte
    vp8l = b"\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07"
    out["animation_empty_extended_header.webp"] = riff((b"VP8X", b""), (b"ANIM", b"\0" * 6), (b"VP8L", vp8l))
    out["animation_short_extended_header.webp"] = riff((b"VP8X", b"\x02"), (b"ANIM", b"\0" * 6),
                                                       (b"VP8L", vp8l), (b"EXIF", blocks["one_date_mm"]))
    return out
