"""Photoshop (PSD and PSB) fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct

from seed_modules import load

exif_seeds = load("exif")
jpeg_seeds = load("formats/jpeg")
tiff_seeds = load("formats/tiff")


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


def seeds(blocks) -> dict[str, bytes]:
    """Tiny PSDs and PSBs with Exif resources of every kind, beside other
    resources."""
    # exiv2 tells a Photoshop file held in memory from other types only past
    # its first 80 or so bytes, hence the resolution resource
    resolution = psd_resource(0x03ED, struct.pack(">IHHIHH", 72 << 16, 1, 1, 72 << 16, 1, 1))
    version = psd_resource(0x0421, struct.pack(">IB", 1, 1) + b"\0\0\0\0\0\0\0\0" + struct.pack(">I", 1))
    out = {
        "tiny.psd": psd(resolution + version),
        "tiny_exif.psd": psd(resolution + psd_resource(0x0422, tiff_seeds.tiff(b"MM"))),
    }
    # Photoshop: Exif with both dates, without dates, of odd size, missing,
    # beside IPTC, a thumbnail and XMP; resource names; a large document;
    # two Exif resources and one under another program's signature
    iptc = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x78\x00\x09A caption"
    others = (resolution + psd_resource(0x0404, iptc, b"IPTC") + psd_resource(0x040C, b"\0" * 28 + jpeg_seeds.jpeg())
              + psd_resource(0x0424, exif_seeds.XMP))
    out["both_dates.psd"] = psd(others + psd_resource(0x0422, blocks["stale_mm"]))
    out["one_date_named.psd"] = psd(resolution + psd_resource(0x0422, blocks["one_date_ii"], b"Exif"))
    out["odd_no_exif_ifd.psd"] = psd(others + psd_resource(0x0422, blocks["no_exif_ifd_mm"] + b"\0"))
    out["no_exif.psd"] = psd(others)
    out["both_dates.psb"] = psd(others + psd_resource(0x0422, blocks["both_dates_ii"]), large=True)
    out["no_exif.psb"] = psd(others, large=True)
    out["two_exif.psd"] = psd(resolution + psd_resource(0x0422, blocks["stale_ii"])
                              + psd_resource(0x0422, blocks["one_date_mm"]))
    out["exif_under_mesa.psd"] = psd(resolution + psd_resource(0x0422, blocks["stale_ii"], signature=b"MeSa"))
    return out
