#!/usr/bin/python3
"""Runs a build's real conversion worker over a folder of photos and judges
every copy by what exiftool, exiv2 and ImageMagick read in it.

Each input is copied into a scratch folder of its own, given a known
modification time, and converted there by `quorvel --conversion-worker`,
asked as the window asks it (one request, a time limit of 30 s plus 1 s a
megabyte until the copy's metadata is checked). A copy is whole when
- exiftool (-a -G1 -u, warnings included) reads every entry and every
  warning of the source but the two dates, the sub-second and time-zone
  entries that qualified them, and where the data lies; and reads both
  dates as the new date;
- exiv2 reads the new dates (where it reads the source at all) and every
  other entry with the same type, count and value;
- ImageMagick decodes the same pixels, or, where it cannot decode the
  source, does not decode the copy either.
A refusal must leave nothing behind. With --against, a second build converts
the same inputs, and every input whose outcome changed is listed.

Usage: see fuzz/README.md, or run with --help.
"""

import argparse
import collections
import concurrent.futures
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# 2019-07-14 03:34:56 UTC, 12:34:56 in Tokyo
MODIFIED_SECONDS = 1563075296
TIME_ZONE = "Asia/Tokyo"
NEW_DATE = "2019:07:14 12:34:56"

WORKER_ARGUMENT = "--conversion-worker"
WRITING, CONVERTED, FAILED = b"w", b"+", b"-"
CAUSES = ["general", "not_writable_kind", "cut_short", "unreadable", "folder_not_writable", "disk_full",
          "name_taken", "metadata_too_large", "metadata_not_kept", "too_long", "library_stopped",
          "name_too_long"]
CONVERTED_KINDS = ("in_place", "appended", "exif_added", "rewritten")

# What the conversion sets, drops or moves, by reader.
EXIFTOOL_DATES = {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"}
EXIFTOOL_DROPPED = {"ExifIFD:SubSecTimeOriginal", "ExifIFD:SubSecTimeDigitized",
                    "ExifIFD:OffsetTimeOriginal", "ExifIFD:OffsetTimeDigitized"}
# a HEIF copy may hold its new Exif item in an mdat box of its own
EXIFTOOL_PLACEMENT = {"IFD1:ThumbnailOffset", "QuickTime:MediaDataOffset", "QuickTime:MediaDataSize",
                      "QuickTime:MediaData"}
EXIFTOOL_WARNING = "ExifTool:Warning"
EXIV2_DATES = {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}
EXIV2_DROPPED = {"Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized",
                 "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized"}
EXIV2_PLACEMENT = {"Exif.Image.ExifTag", "Exif.Thumbnail.JPEGInterchangeFormat"}
# In a TIFF-based file the bytes these entries point at are compared instead
# of the offsets (image_data_differences).
EXIFTOOL_OFFSETS = {"StripOffsets", "TileOffsets", "ThumbnailOffset", "PreviewImageStart", "JpgFromRawStart",
                    "OtherImageStart"}
EXIV2_OFFSETS = {"StripOffsets", "TileOffsets", "JPEGInterchangeFormat"}

READER_TIME_LIMIT = 120


# ---------------------------------------------------------------- the worker

def worker_program(build):
    """The quorvel executable of a build folder (or the executable itself)."""
    for candidate in (build, os.path.join(build, "shell", "quorvel"), os.path.join(build, "quorvel")):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    sys.exit(f"sweep: no quorvel executable in {build}")


def worker_environment():
    env = dict(os.environ, TZ=TIME_ZONE, QT_QPA_PLATFORM="offscreen")
    env.pop("QUORVEL_EXECUTABLE", None)
    return env


def read_byte(stream, deadline):
    """The worker's next answer byte; b"" at its end, None past the deadline."""
    while True:
        left = None if deadline is None else deadline - time.monotonic()
        if left is not None and left <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            return os.read(stream.fileno(), 1)


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def convert_with_worker(program, path, size):
    """Converts one file as the window does: converted, or refused:<cause>."""
    process = subprocess.Popen([program, WORKER_ARGUMENT], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=worker_environment(), cwd=os.path.dirname(path))
    try:
        utf8 = path.encode("utf-8")
        process.stdin.write(len(utf8).to_bytes(4, "big") + utf8)
        process.stdin.flush()
        limit = 30 + (size + (1 << 20) - 1) // (1 << 20)
        answer = read_byte(process.stdout, time.monotonic() + limit)
        if answer == WRITING:
            # flushing and naming the copy has no limit in the window; a
            # sweep still gives up at some point
            answer = read_byte(process.stdout, time.monotonic() + 600)
        if answer is None:
            return "refused:too_long"
        if answer == CONVERTED:
            return "converted"
        if answer == FAILED:
            code = read_byte(process.stdout, time.monotonic() + 2)
            if code:
                return "refused:" + (CAUSES[code[0]] if code[0] < len(CAUSES) else "general")
            return "refused:general"
        if answer == b"":
            process.wait()
            return "refused:library_stopped"
        return "refused:general (garbage answer %r)" % answer
    finally:
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            stop(process)


# ------------------------------------------------- how the copy was made

def common_run(a, i, b, j):
    """How many bytes a[i:] and b[j:] share from their start."""
    n = min(len(a) - i, len(b) - j)
    done, step = 0, 4096
    while done < n:
        m = min(step, n - done)
        if a[i + done:i + done + m] == b[j + done:j + done + m]:
            done += m
            step = min(step * 2, 1 << 22)
            continue
        low, high = 0, m  # equal for low bytes, not for high
        while high - low > 1:
            mid = (low + high) // 2
            if a[i + done:i + done + mid] == b[j + done:j + done + mid]:
                low = mid
            else:
                high = mid
        return done + (low if a[i + done + low] != b[j + done + low] else low + 1)
    return n


def resync(a, b, source, copy, i, j, anchor, longest_overwrite, reach_in, reach_out):
    """Where source and copy agree again after a difference at a[i], b[j]:
    (overwritten, inserted, removed), preferring bytes overwritten alone."""
    for overwritten in range(0, longest_overwrite + 1):
        si, sj = i + overwritten, j + overwritten
        if si + anchor > len(a) or sj + anchor > len(b):
            break
        if a[si:si + anchor] == b[sj:sj + anchor]:
            return (overwritten, 0, 0)
    for overwritten in range(0, longest_overwrite + 1):
        si, sj = i + overwritten, j + overwritten
        if si + anchor > len(a) or sj + anchor > len(b):
            # the rest of the file: what is left of both, overwritten as far
            # as both go
            common = min(len(a) - i, len(b) - j)
            return (common, len(b) - j - common, len(a) - i - common)
        at = copy.find(source[si:si + anchor], sj, sj + reach_in + anchor)
        if at >= 0 and common_run(a, si, b, at) >= min(2 * anchor, len(a) - si):
            return (overwritten, at - sj, 0)
        at = source.find(copy[sj:sj + anchor], si, si + reach_out + anchor)
        if at >= 0 and common_run(a, at, b, sj) >= min(2 * anchor, len(b) - sj):
            return (overwritten, 0, at - si)
    return None


def byte_edits(source, copy, most_edits=24, anchor=32, longest_overwrite=256, slack=1 << 16):
    """The copy as the source with a few edits: a list of (overwritten,
    inserted, removed) byte counts, or None where it takes more (a copy laid
    out anew). Bytes put in or taken out are looked for within the size the
    file gained or lost, and some slack."""
    a, b = memoryview(source), memoryview(copy)
    reach_in = max(0, len(b) - len(a)) + slack
    reach_out = max(0, len(a) - len(b)) + slack
    i = j = 0
    edits = []
    while True:
        run = common_run(a, i, b, j)
        i, j = i + run, j + run
        if i == len(a) or j == len(b):
            if i < len(a) or j < len(b):
                edits.append((0, len(b) - j, len(a) - i))
            return edits
        if len(edits) == most_edits:
            return None
        found = resync(a, b, source, copy, i, j, anchor, longest_overwrite, reach_in, reach_out)
        if found is None:
            return None
        overwritten, inserted, removed = found
        edits.append(found)
        i += overwritten + removed
        j += overwritten + inserted


def kind_of_copy(source, copy, source_has_exif):
    """in_place, appended, exif_added or rewritten, judged from the bytes: a
    copy of the source's size that is its source with a few edits is in
    place; grown, appended, or exif_added where exiftool read no Exif in the
    source; anything else was laid out anew (rewritten)."""
    edits = byte_edits(source, copy)
    if edits is None:
        return "rewritten"
    if not edits:
        return "unchanged"
    if len(copy) == len(source):
        # entries taken out of a table shift the rest of it, within its size
        return "in_place"
    return "appended" if source_has_exif else "exif_added"


def copy_kind_tool(build):
    """The build's sweep_copy_kind (its editor names each copy as the
    pinned-outcome test does), and whether it is that build's own: else the
    one built beside this script."""
    here = os.path.dirname(os.path.abspath(__file__))
    base = build if os.path.isdir(build) else os.path.dirname(os.path.dirname(os.path.abspath(build)))
    own = os.path.join(base, "tests", "sweep_copy_kind")
    if os.access(own, os.X_OK):
        return own, True
    beside = os.path.join(here, "..", "build", "tests", "sweep_copy_kind")
    if os.access(beside, os.X_OK):
        return os.path.abspath(beside), False
    return None, False


def named_kind(tool, source, copy, source_bytes, copy_bytes, source_has_exif):
    """The copy's kind by the editor's edits where the tool names one; by the
    bytes otherwise. A copy the build's own editor does not make was made by
    exiv2."""
    path, own = tool
    if path:
        code, out, _ = run_reader([path, source, copy, NEW_DATE])
        kind = out.decode("utf-8", "replace").strip() if code == 0 else ""
        if kind in CONVERTED_KINDS:
            return kind
        if own and kind:
            return "rewritten"
    return kind_of_copy(source_bytes, copy_bytes, source_has_exif)


# ------------------------------------------------------------- the readers

def run_reader(command):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=READER_TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"
    return done.returncode, done.stdout, done.stderr


def exiftool_tags(path):
    """exiftool's reading: tag name -> sorted values ("(line)" for the rest)."""
    _, out, _ = run_reader(["exiftool", "-a", "-G1", "-u", "-s", "-n", "-e", "-x", "System:all",
                            "-x", "ExifTool:ExifToolVersion", "-x", "File:FileName", "-x", "File:Directory", path])
    tags = collections.defaultdict(list)
    for line in out.decode("utf-8", "replace").splitlines():
        end = line.find("]")
        colon = line.find(" : ", end)
        if line.startswith("[") and end > 0 and colon > 0:
            tags[line[1:end] + ":" + line[end + 1:colon].strip()].append(line[colon + 3:])
        elif line.strip():
            tags["(line)"].append(line)
    return {name: sorted(values) for name, values in tags.items()}


def shown(values, longest=80):
    return "[" + ", ".join(v if len(v) <= longest else v[:longest] + "..." for v in values) + "]"


def has_exif(exiftool_reading):
    groups = ("IFD0:", "ExifIFD:", "IFD1:", "GPS:", "InteropIFD:")
    return any(name.startswith(groups) for name in exiftool_reading)


EXIF_GROUPS = ("IFD0:", "ExifIFD:", "IFD1:", "GPS:", "InteropIFD:", "SubIFD:")


def exif_read_twice(reading):
    """exiftool's reading with each Exif entry read twice: a PNG that kept
    its Exif in a text chunk holds it there and in a new eXIf chunk in the
    copy, and exiftool reads both."""
    return {name: sorted(values * 2) if name.startswith(EXIF_GROUPS) or name == "File:ExifByteOrder" else values
            for name, values in reading.items()}


def exiftool_differences(source, copy, tiff_based):
    differences = []
    for date in sorted(EXIFTOOL_DATES):
        read = copy.get(date, [])
        if not read or any(value != NEW_DATE for value in read):
            differences.append(f"exiftool {date}: copy reads {shown(read)}")
    lost = collections.Counter(source.get(EXIFTOOL_WARNING, [])) - collections.Counter(copy.get(EXIFTOOL_WARNING, []))
    gained = collections.Counter(copy.get(EXIFTOOL_WARNING, [])) - collections.Counter(source.get(EXIFTOOL_WARNING, []))
    if lost:
        differences.append(f"exiftool {EXIFTOOL_WARNING}: copy loses {shown(sorted(lost.elements()))}")
    if gained:
        differences.append(f"exiftool {EXIFTOOL_WARNING}: copy gains {shown(sorted(gained.elements()))}")
    for name in sorted(set(source) | set(copy)):
        if name in EXIFTOOL_DATES or name in EXIFTOOL_DROPPED or name in EXIFTOOL_PLACEMENT or name == EXIFTOOL_WARNING:
            continue
        if name == "File:ExifByteOrder" and name not in source:
            continue
        if tiff_based and name.split(":", 1)[-1] in EXIFTOOL_OFFSETS:
            continue
        if source.get(name, []) != copy.get(name, []):
            differences.append(f"exiftool {name}: source {shown(source.get(name, []))}, copy {shown(copy.get(name, []))}")
    return differences


def exiv2_reading(path):
    """exiv2's entries (key -> sorted "type count value"), its warnings, and
    whether it opened the file."""
    code, out, err = run_reader(["exiv2", "-u", "-b", "-PEIXkycv", "pr", path])
    entries = collections.defaultdict(list)
    for line in out.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3:
            entries[parts[0]].append(" ".join(parts[1:]))
    warnings = sorted(line.strip() for line in err.decode("utf-8", "replace").splitlines()
                      if line.strip() and "No Exif data found" not in line and "No IPTC data found" not in line
                      and "No XMP data found" not in line and path not in line)
    opened = code is not None and (code == 0 or bool(entries) or "No Exif data found" in err.decode("utf-8", "replace"))
    return {key: sorted(values) for key, values in entries.items()}, warnings, opened


def exiv2_differences(source, copy, tiff_based, exif_as_text=False):
    (source_entries, source_warnings, source_opened) = source
    (copy_entries, copy_warnings, copy_opened) = copy
    differences = []
    # exiv2 may not decode a text chunk's Exif (an APP1 profile) that it
    # reads in the copy's new eXIf chunk; exiftool's reading, which read it
    # in the source, judges those entries then
    undecoded = exif_as_text and not any(key.startswith("Exif.") for key in source_entries)
    if undecoded:
        copy_entries = {key: values for key, values in copy_entries.items()
                        if not key.startswith("Exif.") or key in EXIV2_DATES}
        copy_warnings = copy_warnings + [w for w in source_warnings if "Failed to decode Exif metadata" in w]
    if not source_opened:
        if copy_opened:
            differences.append("exiv2 opens the copy, not the source")
        return differences
    if not copy_opened:
        return ["exiv2 cannot open the copy"]
    for date in sorted(EXIV2_DATES):
        read = [value.split(None, 2)[2] if len(value.split(None, 2)) == 3 else value
                for value in copy_entries.get(date, [])]
        if not read or any(value != NEW_DATE for value in read):
            differences.append(f"exiv2 {date}: copy reads {shown(read)}")
    for key in sorted(set(source_entries) | set(copy_entries)):
        if key in EXIV2_DATES or key in EXIV2_DROPPED or key in EXIV2_PLACEMENT:
            continue
        if tiff_based and key.rsplit(".", 1)[-1] in EXIV2_OFFSETS:
            continue
        if source_entries.get(key, []) != copy_entries.get(key, []):
            differences.append(f"exiv2 {key}: source {shown(source_entries.get(key, []))}, "
                               f"copy {shown(copy_entries.get(key, []))}")
    lost = collections.Counter(source_warnings) - collections.Counter(copy_warnings)
    gained = collections.Counter(copy_warnings) - collections.Counter(source_warnings)
    if lost:
        differences.append(f"exiv2 warnings: copy loses {shown(sorted(lost.elements()))}")
    if gained:
        differences.append(f"exiv2 warnings: copy gains {shown(sorted(gained.elements()))}")
    return differences


def pixel_signatures(path):
    """ImageMagick's signature of each frame's pixels; None where it cannot
    decode the file."""
    code, out, _ = run_reader(["identify", "-quiet", "-format", "%#\n", path])
    signatures = out.decode("utf-8", "replace").split()
    return signatures if code == 0 and signatures else None


def imagemagick_differences(source, copy):
    if source is None and copy is not None:
        return ["ImageMagick decodes the copy, not the source"]
    if source is not None and copy is None:
        return ["ImageMagick cannot decode the copy"]
    if source != copy:
        return [f"ImageMagick pixels differ: source {shown(source)}, copy {shown(copy)}"]
    return []


# Where a reader takes image data from, in a TIFF-based file: offset and
# length entries, relative to the file's start.
IMAGE_DATA_ENTRIES = [("StripOffsets", "StripByteCounts"), ("TileOffsets", "TileByteCounts"),
                      ("ThumbnailOffset", "ThumbnailLength"), ("PreviewImageStart", "PreviewImageLength"),
                      ("JpgFromRawStart", "JpgFromRawLength"), ("OtherImageStart", "OtherImageLength")]
TIFF_HEADERS = (b"II*\x00", b"MM\x00*", b"IIRO", b"IIU\x00", b"MMOR")


def image_data_of(data, tags):
    """The bytes each image data entry exiftool reads points at, cut off at
    the file's end as a reader that clamps it takes them: group:entry ->
    list of byte strings."""
    pieces = {}
    groups = {name.split(":", 1)[0] for name in tags}
    for group in groups:
        for offsets_name, lengths_name in IMAGE_DATA_ENTRIES:
            offsets = tags.get(f"{group}:{offsets_name}", [])
            lengths = tags.get(f"{group}:{lengths_name}", [])
            if not offsets or len(offsets) != len(lengths):
                continue
            read = []
            for offset_text, length_text in zip(offsets, lengths):
                try:  # a long list is given as binary data: not compared
                    pairs = list(zip(map(int, offset_text.split()), map(int, length_text.split())))
                except ValueError:
                    continue
                read.append(b"".join(data[offset:offset + length] for offset, length in pairs))
            pieces[f"{group}:{offsets_name}"] = read
    return pieces


def image_data_differences(source, copy, source_tags, copy_tags):
    if not source.startswith(TIFF_HEADERS) or not copy.startswith(TIFF_HEADERS):
        return []  # offsets count from a TIFF header inside the file
    source_data, copy_data = image_data_of(source, source_tags), image_data_of(copy, copy_tags)
    return [f"image data of {name} (cut off at the end of the file) differs"
            for name in sorted(set(source_data) | set(copy_data))
            if source_data.get(name) != copy_data.get(name)]


def png_chunks(data):
    """(type, start) of each chunk of a PNG, as far as they can be read."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        chunks.append((data[at + 4:at + 8], at))
        at += 12 + length
    return chunks


def png_keeps_exif_as_text(data):
    """A PNG whose Exif is a raw profile in a text chunk, without an eXIf."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False
    kinds = [(kind, start) for kind, start in png_chunks(data)]
    if any(kind == b"eXIf" for kind, _ in kinds):
        return False
    keywords = (b"Raw profile type exif\0", b"Raw profile type APP1\0")
    return any(kind in (b"tEXt", b"zTXt", b"iTXt") and data[start + 8:start + 8 + 22].startswith(keywords)
               for kind, start in kinds)


def png_differences(copy):
    """Photo apps read a PNG's Exif only in an eXIf chunk before the image
    data: the new dates must be there."""
    if not copy.startswith(b"\x89PNG\r\n\x1a\n"):
        return []
    chunks = png_chunks(copy)
    first_data = next((start for kind, start in chunks if kind == b"IDAT"), len(copy))
    for kind, start in chunks:
        if kind == b"eXIf" and start < first_data:
            length = int.from_bytes(copy[start:start + 4], "big")
            if NEW_DATE.encode() in copy[start + 8:start + 8 + length]:
                return []
    return ["PNG: no eXIf chunk before the image data holds the new dates"]


# ------------------------------------------------------------- one input

Result = collections.namedtuple("Result", "path outcome differences")


def sweep_one(program, tool, root, relative, scratch_root):
    original = os.path.join(root, relative)
    scratch = tempfile.mkdtemp(prefix="quorvel-sweep-", dir=scratch_root)
    try:
        name = os.path.basename(relative)
        source = os.path.join(scratch, name)
        copy = os.path.join(scratch, "henkan" + name)
        shutil.copyfile(original, source)
        os.chmod(source, 0o644)
        os.utime(source, (MODIFIED_SECONDS, MODIFIED_SECONDS))
        with open(source, "rb") as f:
            source_bytes = f.read()

        outcome = convert_with_worker(program, source, len(source_bytes))
        differences = []
        with open(source, "rb") as f:
            if f.read() != source_bytes or os.stat(source).st_mtime != MODIFIED_SECONDS:
                differences.append("the source was changed")
        left = sorted(set(os.listdir(scratch)) - {name, "henkan" + name})
        if left:
            differences.append("left in the folder: " + ", ".join(left))
        if outcome != "converted":
            if os.path.lexists(copy):
                differences.append("a refused photo left a copy")
            return Result(relative, outcome, differences)
        if not os.path.isfile(copy):
            return Result(relative, "converted", differences + ["no copy was written"])

        with open(copy, "rb") as f:
            copy_bytes = f.read()
        source_tags, copy_tags = exiftool_tags(source), exiftool_tags(copy)
        outcome = named_kind(tool, source, copy, source_bytes, copy_bytes, has_exif(source_tags))
        tiff_based = source_bytes.startswith(TIFF_HEADERS) and copy_bytes.startswith(TIFF_HEADERS)
        exif_as_text = png_keeps_exif_as_text(source_bytes)
        expected_tags = exif_read_twice(source_tags) if exif_as_text else source_tags
        differences += exiftool_differences(expected_tags, copy_tags, tiff_based)
        differences += image_data_differences(source_bytes, copy_bytes, source_tags, copy_tags)
        differences += png_differences(copy_bytes)
        differences += exiv2_differences(exiv2_reading(source), exiv2_reading(copy), tiff_based,
                                         exif_as_text)
        differences += imagemagick_differences(pixel_signatures(source), pixel_signatures(copy))
        return Result(relative, outcome, differences)
    except Exception as error:  # a fault of the sweep, reported with its input
        return Result(relative, "sweep_error", [f"{type(error).__name__}: {error}"])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ------------------------------------------------------------- the sweep

def inputs_of(folders, max_bytes):
    """(root, path relative to it) of every file under the folders, but READMEs
    and hidden ones; and the paths skipped for their size."""
    found, skipped = [], []
    for folder in folders:
        folder = os.path.abspath(folder)
        if os.path.isfile(folder):
            found.append((os.path.dirname(folder), os.path.basename(folder)))
            continue
        for directory, subdirectories, files in os.walk(folder):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("."))
            for name in sorted(files):
                if name.startswith(".") or name.startswith("README"):
                    continue
                path = os.path.join(directory, name)
                if not os.path.isfile(path):
                    continue
                relative = os.path.relpath(path, folder)
                if len(folders) > 1:
                    relative = os.path.join(os.path.basename(folder), relative)
                    root = os.path.dirname(folder)
                else:
                    root = folder
                if os.path.getsize(path) > max_bytes:
                    skipped.append(relative)
                else:
                    found.append((root, relative))
    return found, skipped


def sweep(build, inputs, jobs, scratch_root, on_result=None):
    program, tool = worker_program(build), copy_kind_tool(build)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(sweep_one, program, tool, root, relative, scratch_root) for root, relative in inputs]
        for future in concurrent.futures.as_completed(futures):
            result = future.result()
            results[result.path] = result
            if on_result:
                on_result(result)
    return results


def is_converted(outcome):
    return outcome in CONVERTED_KINDS or outcome in ("unchanged", "converted")


def print_result(result, out):
    print(f"{result.path}\t{result.outcome}\t{'differs' if result.differences else '-'}", file=out)
    for difference in result.differences:
        print(f"    {difference}", file=out)
    out.flush()


def summary(results, skipped, label=""):
    outcomes = collections.Counter(result.outcome for result in results.values())
    converted = sum(count for outcome, count in outcomes.items() if is_converted(outcome))
    refused = sum(count for outcome, count in outcomes.items() if outcome.startswith("refused:"))
    differing = sum(1 for result in results.values() if result.differences)
    differing_converted = sum(1 for r in results.values() if r.differences and is_converted(r.outcome))
    lines = [f"{label}inputs {len(results)}, converted {converted}, refused {refused}, "
             f"differing {differing} (of them converted {differing_converted}), skipped for size {len(skipped)}"]
    for outcome, count in sorted(outcomes.items()):
        lines.append(f"  {outcome}: {count}")
    return "\n".join(lines)


def write_results(path, results):
    with open(path, "w", encoding="utf-8") as out:
        for relative in sorted(results):
            print_result(results[relative], out)


def read_results(path):
    results, current = {}, None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("    ") and current:
                current.differences.append(line[4:])
            elif line and not line.startswith("#"):
                fields = line.split("\t")
                current = Result(fields[0], fields[1], [])
                results[current.path] = current
    return results


def state_of(result):
    if result is None:
        return "absent"
    if is_converted(result.outcome):
        return "converted, differs" if result.differences else "converted whole"
    return result.outcome


def compare(before, after, before_label, after_label, out):
    """Every input whose outcome or whose judgement changed, worst first."""
    changed = []
    for path in sorted(set(before) | set(after)):
        old, new = before.get(path), after.get(path)
        if old and new and old.outcome == new.outcome and bool(old.differences) == bool(new.differences):
            continue
        old_state, new_state = state_of(old), state_of(new)
        if old_state == "converted whole" and not (new and is_converted(new.outcome) and not new.differences):
            mark = "WORSE"
        elif new_state == "converted whole" or (old and old.differences and new and not new.differences):
            mark = "better"
        else:
            mark = "changed"
        changed.append((mark, path, old, new))
    order = {"WORSE": 0, "changed": 1, "better": 2}
    changed.sort(key=lambda c: (order[c[0]], c[1]))
    print(f"# outcomes that changed from {before_label} to {after_label}: {len(changed)}", file=out)
    for mark, path, old, new in changed:
        describe = lambda r: "absent" if r is None else r.outcome + (" (differs)" if r.differences else "")
        print(f"{mark}\t{path}\t{describe(old)} -> {describe(new)}", file=out)
        for difference in (new.differences if new else []):
            print(f"    {difference}", file=out)
    counts = collections.Counter(mark for mark, *_ in changed)
    print(f"# worse {counts['WORSE']}, changed {counts['changed']}, better {counts['better']}", file=out)


def main():
    parser = argparse.ArgumentParser(
        description="Convert every file under the folders with a build's worker and judge each copy by "
                    "exiftool, exiv2 and ImageMagick.")
    parser.add_argument("build", nargs="?", help="a build folder (its shell/quorvel) or a quorvel executable")
    parser.add_argument("folders", nargs="*", help="folders (searched recursively) or files to convert")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="inputs converted at once (default 4)")
    parser.add_argument("--max-size", type=float, default=64, help="skip inputs over this many MB (default 64)")
    parser.add_argument("--against", metavar="BUILD", help="also convert with this build and list what changed "
                        "from it to the first build (e.g. --against /work/baseline/build)")
    parser.add_argument("--results", metavar="FILE", help="write every result here (readable by --compare)")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"),
                        help="compare two --results files instead of converting")
    parser.add_argument("--scratch", default=os.environ.get("TMPDIR", "/tmp"),
                        help="where the scratch folders go (default $TMPDIR or /tmp)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only inputs that differ or changed")
    args = parser.parse_args()

    if args.compare:
        compare(read_results(args.compare[0]), read_results(args.compare[1]), args.compare[0], args.compare[1],
                sys.stdout)
        return 0
    if not args.build or not args.folders:
        parser.error("a build and at least one folder are needed")
    for tool in ("exiftool", "exiv2", "identify"):
        if shutil.which(tool) is None:
            sys.exit(f"sweep: {tool} is needed to judge the copies")
    worker_program(args.build)
    inputs, skipped = inputs_of(args.folders, int(args.max_size * 1024 * 1024))
    for path in skipped:
        print(f"{path}\tskipped (over {args.max_size:g} MB)\t-")

    def on_result(result):
        if not args.quiet or result.differences:
            print_result(result, sys.stdout)

    results = sweep(args.build, inputs, args.jobs, args.scratch, None if args.against else on_result)
    if args.results:
        write_results(args.results, results)
    if args.against:
        other = sweep(args.against, inputs, args.jobs, args.scratch)
        if args.results:
            write_results(args.results + ".against", other)
        compare(other, results, args.against, args.build, sys.stdout)
        print(summary(other, skipped, f"{args.against}: "))
    print(summary(results, skipped, f"{args.build}: "))
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
