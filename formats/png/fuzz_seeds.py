"""PNG fuzzing seeds, which fuzz/make_seeds.py gathers."""
import struct
import zlib

from seed_modules import load

tiff_seeds = load("formats/tiff")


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


def seeds(blocks) -> dict[str, bytes]:
    """Tiny PNGs with Exif in eXIf chunks and text chunks, before and behind
    the image data, and Apple's screenshot layout."""
    png_plain, png_chunk = png()
    out = {
        "tiny.png": png_plain,
        "tiny_exif.png": png(png_chunk(b"eXIf", tiff_seeds.tiff(b"MM")))[0],
    }
    out["one_date.png"] = png(png_chunk(b"eXIf", blocks["one_date_mm"]))[0]
    out["stale.png"] = png(png_chunk(b"eXIf", blocks["stale_ii"]))[0]
    # a PNG eXIf behind "Exif\0\0"
    out["exif_header.png"] = png(png_chunk(b"eXIf", b"Exif\0\0" + blocks["stale_ii"]))[0]
    out["exif_header_one_date.png"] = png(png_chunk(b"eXIf", b"Exif\0\0" + blocks["one_date_mm"]))[0]
    # Apple's screenshot PNG (iDOT offsets to its IDAT chunks) without Exif
    # and with an eXIf to grow on either side of iDOT or behind the data
    out["apple_screenshot.png"] = apple_png()
    out["apple_screenshot_exif_before_offsets.png"] = apple_png(blocks["one_date_ii"])
    out["apple_screenshot_exif_after_offsets.png"] = apple_png(blocks["no_exif_ifd_mm"], exif_after_offsets=True)
    out["apple_screenshot_exif_behind_data.png"] = apple_png(blocks["one_date_ii"], exif_behind_data=True)
    # PNG eXIf behind the image data, alone and among other chunks
    out["exif_behind_data.png"] = png(behind_data=png_chunk(b"eXIf", blocks["stale_ii"]))[0]
    out["exif_behind_data_among_others.png"] = png(
        behind_data=png_chunk(b"tIME", b"\x07\xd1\x02\x03\x04\x05\x06") + png_chunk(b"eXIf", blocks["one_date_mm"])
        + png_chunk(b"tEXt", b"Comment\0behind the data"))[0]
    # PNG Exif kept as a raw profile in a text chunk: ImageMagick's zTXt
    # "exif" behind "Exif\0\0", an APP1 profile of a bare TIFF structure
    # (which exiv2 cannot read), a tEXt one behind the image data, and the
    # layout of the copies made of them: the same structure in an eXIf chunk
    # before the text
    exif_text = raw_profile(b"zTXt", b"Raw profile type exif", b"exif", b"Exif\0\0" + blocks["stale_ii"], png_chunk)
    out["exif_as_text.png"] = png(exif_text)[0]
    out["exif_as_app1_text.png"] = png(raw_profile(b"zTXt", b"Raw profile type APP1", b"generic profile",
                                                   blocks["one_date_mm"], png_chunk))[0]
    out["exif_as_text_behind_data.png"] = png(behind_data=raw_profile(
        b"tEXt", b"Raw profile type exif", b"exif", b"Exif\0\0" + blocks["no_exif_ifd_mm"], png_chunk))[0]
    out["exif_as_itxt.png"] = png(raw_profile(b"iTXt", b"Raw profile type exif", b"exif",
                                              b"Exif\0\0" + blocks["one_date_ii"], png_chunk))[0]
    out["exif_and_the_same_as_text.png"] = png(png_chunk(b"eXIf", blocks["stale_ii"]) + exif_text)[0]
    return out
