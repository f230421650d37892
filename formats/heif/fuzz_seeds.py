"""HEIF fuzzing seeds, motion photos among them, which fuzz/make_seeds.py gathers."""
import struct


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


def seeds(blocks) -> dict[str, bytes]:
    """HEIF files whose Exif item lies in mdat, in idat, in two extents or
    is missing, and motion photos."""
    out = {
        "both_dates.heic": heif(blocks["stale_mm"]),
        "one_date.heic": heif(blocks["one_date_ii"]),
    }
    # HEIF Exif in idat, in two extents, or missing (an item to add, beside
    # iloc versions, 8-byte offsets and base offsets)
    out["exif_in_idat.heic"] = heif_layout(blocks["stale_mm"], "idat")
    out["one_date_in_idat.heic"] = heif_layout(blocks["one_date_ii"], "idat")
    out["exif_in_two_extents.heic"] = heif_layout(blocks["both_dates_ii"], "two extents")
    out["one_date_in_two_extents.heic"] = heif_layout(blocks["one_date_mm"], "two extents", version=2)
    out["no_exif.heic"] = heif_layout()
    out["no_exif_no_iref_iloc_v0.heic"] = heif_layout(version=0, iref=False)
    out["no_exif_8_byte_offsets.heic"] = heif_layout(offset_size=8)
    out["no_exif_base_offsets.heic"] = heif_layout(offset_size=0, base_offset_size=8)
    # motion photos: the video in a last 'mpvd' box that readers find from
    # the end of the file, through the XMP item's container directory
    video = box_of(b"ftyp", b"isom\0\0\0\0isommp41") + box_of(b"mdat", bytes(range(64)))
    out["motion_photo_no_exif.heic"] = heif_layout(video=video)
    out["motion_photo_one_date.heic"] = heif_layout(blocks["one_date_mm"], video=video)
    out["motion_photo_both_dates.heic"] = heif_layout(blocks["stale_ii"], video=video)
    out["motion_photo_base_offsets.heic"] = heif_layout(blocks["one_date_ii"], base_offset_size=4, video=video)
    return out
