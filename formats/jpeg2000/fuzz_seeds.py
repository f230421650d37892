"""JPEG 2000 fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct


def jp2(header_extra=b""):
    def box(kind, payload):
        return struct.pack(">I", len(payload) + 8) + kind + payload

    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, 1, 7, 7, 0, 0))
    colr = box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 17))
    siz = b"\xFF\x51" + struct.pack(">HHIIIIIIIIHBBB", 41, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 7, 1, 1)
    codestream = b"\xFF\x4F" + siz + b"\xFF\xD9"
    return (b"\x00\x00\x00\x0cjP  \r\n\x87\n" + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", ihdr + colr + header_extra) + box(b"jp2c", codestream))


def seeds(blocks) -> dict[str, bytes]:
    """Tiny JPEG 2000 files."""
    return {
        "tiny.jp2": jp2(),
        # a JPEG 2000 header with a capture-resolution box
        "capture_resolution.jp2": jp2(struct.pack(">I", 26) + b"res " + struct.pack(">I", 18) + b"resc"
                                      + struct.pack(">HHHHbb", 72, 1, 72, 1, 0, 0)),
    }
