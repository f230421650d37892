#!/usr/bin/env python3
"""Writes tiny hand-made images of every type Quorvel converts into a folder,
as fuzzing seeds, with Exif blocks for each path of the date editor (both
dates, stale sub-second and zone entries, a date missing, no Exif IFD, no
Exif) in both byte orders, TIFFs of many pages and a CR2's layout. Each
format's seeds are made by the fuzz_seeds.py in its folder under formats/,
the Exif blocks by exif/fuzz_seeds.py:
python3 make_seeds.py OUT_DIR"""
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ folders among the C++ sources
from seed_modules import ROOT, load  # noqa: E402


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    blocks = load("exif").exif_blocks()
    seeds, made_by = {}, {}
    for path in sorted(ROOT.glob("formats/*/fuzz_seeds.py")):
        folder = path.parent.relative_to(ROOT).as_posix()
        for name, data in load(folder).seeds(blocks).items():
            if name in seeds:
                sys.exit(f"make_seeds.py: {folder} and {made_by[name]} both make a seed named {name}")
            seeds[name], made_by[name] = data, folder
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
