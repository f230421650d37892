#!/usr/bin/python3
"""Lists what changed between two copies of one of wine's registry files
(user.reg or system.reg, as wineserver saves them): keys and values added,
changed or removed.

Left out is what wine rewrites by itself:
- the time of a key's last change, which wineserver writes after the key's
  name and on its #time line: wine's own processes rewrite the same values
  at the start of every session;
- the date wine's display driver gives its display adapter, which is the
  time the session started;
- the font settings wine keeps for a code page (font files, substitutes,
  links and associations), which it rewrites whenever a program runs in
  another code page than the last one did: a program whose manifest asks
  for UTF-8 after wine's own programs, which run in the locale's.

Usage: registry-changes.py BEFORE AFTER
Prints one line per change, nothing when nothing changed.
"""
import re
import sys

KEY_HEADER = re.compile(r"^\[(.*)\](?: \d+)?$")
NAMED_VALUE = re.compile(r'^("(?:[^"\\]|\\.)*")=(.*)$')
# (key, value names): wine's own values, each a regular expression over the
# names as the file spells them (quoted, or @); None: the key itself too, and
# every value in it.
WINE_OWN = [
    (r"System\\\\CurrentControlSet\\\\Control\\\\Class\\\\"
     r"\{4D36E968-E325-11CE-BFC1-08002BE10318\}\\\\[0-9]{4}", r'"DriverDate(Data)?"'),
    # wine's code page font settings
    (r"Software\\\\Wine\\\\Fonts", r'"(Codepages|LogPixels)"'),
    (r"System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\Fonts",
     r'"(OEMFONT|FIXEDFON|FONTS)\.FON"'),
    (r"Software\\\\Microsoft\\\\Windows( NT)?\\\\CurrentVersion\\\\Fonts",
     r'"(Courier|MS Serif|MS Sans Serif|Small Fonts)"'),
    (r"Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\FontSubstitutes",
     r'"(MS Shell Dlg|Tms Rmn|(Fixedsys|System|Courier|MS Serif|Small Fonts|MS Sans Serif|Helv|Tms Rmn),0'
     r'|(Arial|Courier New|Times New Roman)( [A-Za-z]+)?,[0-9]+)"'),
    (r"Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\FontLink\\\\SystemLink",
     r'"(Lucida Sans Unicode|Microsoft Sans Serif|Tahoma)"'),
    (r"System\\\\CurrentControlSet\\\\Control\\\\FontAssoc(\\\\.*)?", None),
]
WINE_OWN = [(re.compile(key, re.IGNORECASE), names and re.compile(names, re.IGNORECASE))
            for key, names in WINE_OWN]


def is_wine_own(key, name):
    for keys, names in WINE_OWN:
        if keys.fullmatch(key) and (names is None or (name is not None and names.fullmatch(name))):
            return True
    return False


def entries_of(path):
    """{(key, None): attributes of the key, (key, value name): data}."""
    entries = {}
    key = None
    pending = ""
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        lines = file.read().split("\n")
    for raw in lines:
        # long hex data goes on over lines ending in a backslash
        if pending:
            raw = pending + raw.lstrip(" ")
            pending = ""
        if raw.endswith(",\\"):
            pending = raw[:-1]
            continue
        line = raw.rstrip("\r")
        header = KEY_HEADER.match(line)
        if header:
            key = header.group(1)
            entries[(key, None)] = ""
            continue
        if key is None or not line or line.startswith("#time="):
            continue
        if line.startswith("#"):
            # #class and #link belong to the key itself
            entries[(key, None)] += line + "\n"
            continue
        if line.startswith("@="):
            entries[(key, "@")] = line[2:]
            continue
        named = NAMED_VALUE.match(line)
        if named:
            entries[(key, named.group(1))] = named.group(2)
        else:
            entries[(key, "?" + line)] = ""
    return entries


def describe(key, name, data):
    if name is None:
        return f"[{key}]"
    return f"[{key}] {name}={data}"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: registry-changes.py BEFORE AFTER")
    before = entries_of(sys.argv[1])
    after = entries_of(sys.argv[2])
    for entry in sorted(set(before) | set(after), key=lambda e: (e[0], e[1] or "")):
        key, name = entry
        if is_wine_own(key, name):
            continue
        if entry not in before:
            print("added " + describe(key, name, after[entry]))
        elif entry not in after:
            print("removed " + describe(key, name, before[entry]))
        elif before[entry] != after[entry]:
            print(f"changed {describe(key, name, before[entry])} -> {after[entry]}")


if __name__ == "__main__":
    main()
