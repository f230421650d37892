#!/usr/bin/python3
"""Reads from a built quorvel.exe what Explorer shows of it: its icon, its
version information and its application manifest, as they are in the file
rather than as the resource script asked for them.

Usage: pe-resources-check.py QUORVEL_EXE VERSION
Prints one line per finding and ends with PASS, or FAIL and exit status 1.
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON = pefile.RESOURCE_TYPE["RT_ICON"]
RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]


def fail(text):
    print(f"FAIL: {text}")
    sys.exit(1)


def resources_of_type(pe, type_id):
    """The data of every resource of one type, over all names and languages."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                found.append(pe.get_data(rva, size))
    return found


def icon_sizes(pe):
    """The sizes an icon group offers (GRPICONDIR entries; 0 means 256)."""
    groups = resources_of_type(pe, RT_GROUP_ICON)
    if not groups:
        return []
    group = groups[0]
    count = int.from_bytes(group[4:6], "little")
    sizes = []
    for i in range(count):
        entry = group[6 + 14 * i: 6 + 14 * (i + 1)]
        sizes.append(entry[0] or 256)
    return sizes


def version_strings(pe):
    strings = {}
    for file_info in getattr(pe, "FileInfo", []):
        for info in file_info:
            if getattr(info, "Key", b"") == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode("utf-8"): v.decode("utf-8") for k, v in table.entries.items()})
    return strings


def manifest_settings(pe):
    manifests = resources_of_type(pe, RT_MANIFEST)
    if len(manifests) != 1:
        fail(f"{len(manifests)} application manifests, not 1")
    root = ElementTree.fromstring(manifests[0])
    settings = {}
    for element in root.iter():
        tag = element.tag.split("}")[-1]
        if tag in ("activeCodePage", "dpiAware", "dpiAwareness", "longPathAware"):
            settings[tag] = (element.text or "").strip()
    return settings


def main():
    exe, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe, fast_load=False)

    sizes = icon_sizes(pe)
    if not sizes or not resources_of_type(pe, RT_ICON):
        fail("no icon")
    for needed in (16, 32, 48, 256):
        if needed not in sizes:
            fail(f"the icon has no {needed} x {needed} picture (it has {sizes})")
    print(f"ok: icon in sizes {sorted(set(sizes))}")

    strings = version_strings(pe)
    expected = {"ProductName": "Quorvel", "ProductVersion": version, "FileVersion": version,
                "OriginalFilename": "quorvel.exe"}
    for key, value in expected.items():
        if strings.get(key) != value:
            fail(f"version information {key} is {strings.get(key)!r}, not {value!r}")
    description = strings.get("FileDescription", "")
    if not any("\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff" for c in description):
        fail(f"the file description {description!r} is not in Japanese")
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16]
    if ".".join(map(str, numbers)) != version:
        fail(f"the numeric file version is {numbers}, not {version}")
    print(f"ok: version information: {description} / {strings['ProductName']} {strings['ProductVersion']}")

    settings = manifest_settings(pe)
    expected = {"activeCodePage": "UTF-8", "dpiAwareness": "PerMonitorV2", "longPathAware": "true"}
    for key, value in expected.items():
        if settings.get(key, "").lower() != value.lower():
            fail(f"the manifest's {key} is {settings.get(key)!r}, not {value!r}")
    print(f"ok: manifest: {settings}")
    print("PASS: the resources of quorvel.exe")


if __name__ == "__main__":
    main()
