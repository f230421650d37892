"""JPEG fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct

from seed_modules import load

exif_seeds = load("exif")
tiff_seeds = load("formats/tiff")
DATE, ASCII, LONG, UNDEFINED = exif_seeds.DATE, exif_seeds.ASCII, exif_seeds.LONG, exif_seeds.UNDEFINED


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


JFIF = segment(0xE0, b"JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00")


def jpeg(app_segments=b"", trailer=b""):
    """A 1x1 grey baseline JPEG: one DC and one AC code, a single block."""
    dqt = segment(0xDB, b"\x00" + b"\x01" * 64)
    sof = segment(0xC0, b"\x08\x00\x01\x00\x01\x01\x01\x11\x00")
    dht_dc = segment(0xC4, b"\x00" + b"\x01" + b"\x00" * 15 + b"\x00")
    dht_ac = segment(0xC4, b"\x10" + b"\x01" + b"\x00" * 15 + b"\x00")
    sos = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    return b"\xFF\xD8" + app_segments + dqt + sof + dht_dc + dht_ac + sos + b"\x3F" + b"\xFF\xD9" + trailer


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
    return {
        "mpf_after_exif.jpg": multi_picture_jpeg(exif, table_first=False),
        "mpf_before_exif_ii.jpg": multi_picture_jpeg(exif, table_first=True, order=b"II"),
        "mpf_no_exif.jpg": multi_picture_jpeg(b"", table_first=True),
        "mpf_both_dates.jpg": multi_picture_jpeg(dated, table_first=False),
        "two_exif_segments.jpg": jpeg(exif + dated),
        "exif_odd_pad_byte.jpg": jpeg(segment(0xE1, b"Exif\0\x01" + blocks["no_exif_ifd_ii"])),
        "exif_bytes_before_header.jpg": jpeg(segment(0xE1, b"\0\0Exif\0\0" + blocks["both_dates_mm"])),
        "stray_bytes.jpg": jpeg(JFIF + b"\x00\x11" + exif),
        "stray_ff00.jpg": jpeg(JFIF + b"\xFF\x00" + exif),
        "reserved_marker.jpg": jpeg(b"\xFF\xFA\x00\x04\x00\x00" + exif),
        "restart_marker.jpg": jpeg(b"\xFF\xD0" + exif),
        "fill_bytes.jpg": jpeg(JFIF + b"\xFF\xFF\xFF" + exif),
        "exif_in_app0.jpg": jpeg(segment(0xE0, b"Exif\0\0" + blocks["stale_mm"])),
        "exif_in_app13.jpg": jpeg(JFIF + segment(0xED, b"Exif\0\0" + blocks["stale_ii"]) + exif),
    }


def seeds(blocks) -> dict[str, bytes]:
    """Tiny JPEGs, one for each of the editor's Exif blocks, and odd
    layouts."""
    exif_ii = tiff_seeds.tiff(b"II")
    exif_mm = tiff_seeds.tiff(b"MM")
    out = {
        "tiny.jpg": jpeg(),
        "tiny_exif.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_ii)),
        "tiny_exif_xmp_trailer.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_mm)
                                          + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + exif_seeds.XMP),
                                          trailer=b"trailer after the image"),
        # segments past the first 64 KB read, and an end-of-image marker
        # before a trailer longer than the last 64 KB
        "long_head.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_ii)
                              + b"".join(segment(0xFE, bytes([65 + i]) * 40000) for i in range(3))),
        "long_trailer.jpg": jpeg(segment(0xE1, b"Exif\0\0" + exif_mm), trailer=b"\0" * 70000),
    }
    for name, block in blocks.items():
        out[f"{name}.jpg"] = jpeg(segment(0xE1, b"Exif\0\0" + block))
    out["stale_ii_jfif.jpg"] = jpeg(JFIF + segment(0xE1, b"Exif\0\0" + blocks["stale_ii"]))
    out["no_exif_jfif.jpg"] = jpeg(JFIF + segment(0xFE, b"a comment"))
    # an Exif segment just short of the limit that has to grow: refused
    maker_note = (0x927C, UNDEFINED, b"\x55" * 65320)
    out["one_date_full_segment.jpg"] = jpeg(segment(0xE1, b"Exif\0\0" + exif_seeds.exif_block(
        b"MM", exif_seeds.camera_ifd0(), [(0x9003, ASCII, DATE), maker_note])))
    out.update(odd_jpeg_seeds(blocks))
    return out
