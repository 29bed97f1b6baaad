#!/usr/bin/env python3
"""Rewrites a zip so that the same files give the same bytes: entries sorted by name, every
entry with one time (the last commit's, or 1980-01-01) and no owner or permission bits.
usage: reproducible_zip.py ZIP SECONDS-SINCE-1970"""
import sys
import time
import zipfile

path, stamp = sys.argv[1], max(int(sys.argv[2]), 315532800)
when = time.gmtime(stamp)[:6]
with zipfile.ZipFile(path) as old:
    entries = sorted((i.filename, old.read(i)) for i in old.infolist() if not i.is_dir())
with zipfile.ZipFile(path, "w") as new:
    for name, data in entries:
        info = zipfile.ZipInfo(name, when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        info.create_system = 0
        new.writestr(info, data, compresslevel=9)
