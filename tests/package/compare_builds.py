#!/usr/bin/python3
"""Compares two builds byte for byte and names the first difference: two .deb files
(then the first ar member that differs and, inside a tar member, the first file whose
header or contents differ) or two folders (the first file or folder, in sorted order,
that is missing from one or differs in contents or in its mode: a page built under any
umask must be readable by any web server, as one built under umask 022 is). Exit status
0 when identical, 1 with the difference printed.

Usage: compare_builds.py deb FIRST.deb SECOND.deb | compare_builds.py folder FIRST SECOND
"""

import io
import os
import stat
import sys
import tarfile

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60  # bytes of an ar member's header
# (name, start, end) of the ar header's fields, as dpkg-deb writes them
AR_FIELDS = [("name", 0, 16), ("time", 16, 28), ("owner", 28, 34), ("group", 34, 40),
             ("mode", 40, 48), ("size", 48, 58)]
TAR_FIELDS = ["name", "type", "mode", "uid", "gid", "uname", "gname", "mtime", "size",
              "linkname"]


def ar_members(path):
    """[(name, {field: value}, contents)] of the ar archive, in its order."""
    with open(path, "rb") as archive:
        data = archive.read()
    if not data.startswith(AR_MAGIC):
        raise SystemExit(f"{path}: not an ar archive")
    members, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + AR_HEADER]
        fields = {name: header[start:end].decode("ascii").strip()
                  for name, start, end in AR_FIELDS}
        size = int(fields["size"])
        start = at + AR_HEADER
        members.append((fields["name"].rstrip("/"), fields, data[start:start + size]))
        at = start + size + size % 2  # members start on even offsets
    return members


def tar_entries(contents):
    """[(name, {field: value}, file contents or None)] of a (compressed) tar, in its order."""
    entries = []
    with tarfile.open(fileobj=io.BytesIO(contents), mode="r:*") as tar:
        for member in tar:
            fields = {name: getattr(member, name) for name in TAR_FIELDS}
            body = tar.extractfile(member).read() if member.isfile() else None
            entries.append((member.name, fields, body))
    return entries


def first_difference(first, second, what):
    """The first difference between two lists of (name, fields, contents), in words, or
    None. what names the kind of entries ("member", "file")."""
    for index in range(max(len(first), len(second))):
        if index >= len(first) or index >= len(second):
            extra = (first if index < len(first) else second)[index][0]
            return f"{extra}: a {what} of one build only"
        (name_a, fields_a, body_a), (name_b, fields_b, body_b) = first[index], second[index]
        if name_a != name_b:
            return f"{name_a} / {name_b}: the {what}s differ in order or name"
        changed = [f"{field} {fields_a[field]} / {fields_b[field]}"
                   for field in fields_a if fields_a[field] != fields_b[field]]
        if changed:
            return f"{name_a}: {', '.join(changed)}"
        if body_a != body_b:
            return f"{name_a}: contents"
    return None


def compare_debs(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        if a.read() == b.read():
            return None
    members_a, members_b = ar_members(first), ar_members(second)
    # Member by member: a tar whose bytes differ is looked into, for the first file that
    # differs; else the member's header (time, owner, mode) is named. Every member that
    # differs is named, so that control.tar's md5sums comes with the file behind it.
    differences = []
    for (name_a, fields_a, body_a), (name_b, fields_b, body_b) in zip(members_a, members_b):
        if name_a != name_b:
            differences.append(f"{name_a} / {name_b}: the members differ in order or name")
            break
        if body_a != body_b and ".tar" in name_a:
            inner = first_difference(tar_entries(body_a), tar_entries(body_b), "file")
            differences.append(f"{name_a}: {inner}" if inner else
                               f"{name_a}: the same files, but the compressed streams differ")
        elif body_a != body_b:
            differences.append(f"{name_a}: contents")
        else:
            header = first_difference([(name_a, fields_a, None)], [(name_b, fields_b, None)],
                                      "member")
            if header:
                differences.append(f"{header} (the member's header)")
    if len(members_a) != len(members_b):
        longer = members_a if len(members_a) > len(members_b) else members_b
        differences.append(f"{longer[min(len(members_a), len(members_b))][0]}: "
                           "a member of one build only")
    return "; ".join(differences) or "the ar archives differ outside their members"


def folder_files(folder):
    """The sorted relative paths of every file and folder under folder."""
    found = []
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def compare_folders(first, second):
    files_a, files_b = folder_files(first), folder_files(second)
    for name in sorted(set(files_a) | set(files_b)):
        if name not in files_a or name not in files_b:
            return f"{name}: in one build only"
        path_a, path_b = os.path.join(first, name), os.path.join(second, name)
        if os.path.isdir(path_a) != os.path.isdir(path_b):
            return f"{name}: a folder in one build only"
        mode_a, mode_b = (stat.S_IMODE(os.lstat(path).st_mode) for path in (path_a, path_b))
        if mode_a != mode_b:
            return f"{name}: mode {mode_a:04o} / {mode_b:04o}"
        if not os.path.isdir(path_a):
            with open(path_a, "rb") as a, open(path_b, "rb") as b:
                if a.read() != b.read():
                    return f"{name}: contents"
    mode_a, mode_b = (stat.S_IMODE(os.lstat(folder).st_mode) for folder in (first, second))
    if mode_a != mode_b:
        return f"the folder itself: mode {mode_a:04o} / {mode_b:04o}"
    return None


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("deb", "folder"):
        sys.exit(__doc__)
    kind, first, second = sys.argv[1:]
    difference = (compare_debs if kind == "deb" else compare_folders)(first, second)
    if difference:
        print(f"FAIL: {os.path.basename(first.rstrip('/'))} differs between the builds: "
              f"{difference}", file=sys.stderr)
        return 1
    print(f"{os.path.basename(first.rstrip('/'))}: the same bytes in both builds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
