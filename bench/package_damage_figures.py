#!/usr/bin/env python3
"""Damages intact .docx packages in two ways and measures what the package route keeps of their
body text, through the salvage driver with the office left out (MENDORA_OFFICE_MODULE empty), so
each input gives its body text as <name>_TEXT.doc.txt.

  1. The local header of the entry that follows word/document.xml is zeroed: the body text must
     equal the intact package's.
  2. 64 random bytes (seeded by the file name) are written over the middle of
     word/document.xml's deflated data: the share of the intact text's words (as a multiset)
     that the damaged package's text still holds, beside the share that cutting the package at
     the damage, as a decoder that stops there would, keeps.

usage: package_damage_figures.py SALVAGE_DRIVER WORK_FOLDER PACKAGE.docx...
"""
import collections
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile


def entries(data):
    """(name, header offset, data offset, data end) of each entry in file order."""
    found = []
    for info in zipfile.ZipFile(io.BytesIO(data)).infolist():
        header = info.header_offset
        name_length, extra_length = struct.unpack('<HH', data[header + 26:header + 30])
        start = header + 30 + name_length + extra_length
        found.append((info.filename, header, start, start + info.compress_size))
    return sorted(found, key=lambda e: e[1])


def body_text(driver, work, package, tag):
    folder = os.path.join(work, tag)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # A private temporary folder: the salvage's scratch names there are fixed.
    os.makedirs(os.path.join(folder, 'tmp'))
    source = os.path.join(folder, 'in.docx')
    with open(source, 'wb') as f:
        f.write(package)
    env = dict(os.environ, MENDORA_OFFICE_MODULE='', QT_QPA_PLATFORM='offscreen',
               TMPDIR=os.path.join(folder, 'tmp'))
    subprocess.run([driver, os.path.join(folder, 'out'), source], env=env,
                   capture_output=True, timeout=600, check=False)
    for root, _, files in os.walk(os.path.join(folder, 'out')):
        for name in files:
            if name.endswith('.txt'):
                with open(os.path.join(root, name), 'rb') as f:
                    return f.read()
    return None


def words(text):
    return collections.Counter((text or b'').decode('utf-8', 'replace').split())


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    driver, work, packages = sys.argv[1], sys.argv[2], sys.argv[3:]
    equal = 0
    totals = collections.Counter()
    for path in packages:
        with open(path, 'rb') as f:
            data = f.read()
        listed = entries(data)
        index = [i for i, e in enumerate(listed) if e[0] == 'word/document.xml'][0]
        base = os.path.basename(path)
        intact = body_text(driver, work, data, base + '.intact')

        zeroed = bytearray(data)
        following = listed[index + 1][1] if index + 1 < len(listed) else None
        if following is not None:
            zeroed[following:following + 30] = bytes(30)
        same = body_text(driver, work, bytes(zeroed), base + '.zeroed') == intact
        equal += same

        _, _, start, end = listed[index]
        middle = (start + end) // 2
        seeded = random.Random(base)
        noisy = bytearray(data)
        noisy[middle:middle + 64] = bytes(seeded.randrange(256) for _ in range(64))
        expected = words(intact)
        kept = sum((words(body_text(driver, work, bytes(noisy), base + '.noisy')) &
                    expected).values())
        stopped = sum((words(body_text(driver, work, data[:middle], base + '.cut')) &
                       expected).values())
        totals['words'] += sum(expected.values())
        totals['kept'] += kept
        totals['stopped'] += stopped
        print('%s\tzeroed header after the document part: %s\twords %d\tkept %d\tcut at the '
              'damage %d' % (base, 'equal' if same else 'DIFFERS', sum(expected.values()), kept,
                             stopped), flush=True)
    print('body text equal to the intact one after the zeroed header: %d of %d' %
          (equal, len(packages)))
    print('words kept after 64 random bytes: %.1f%%; cut at the damage: %.1f%%' %
          (100.0 * totals['kept'] / max(totals['words'], 1),
           100.0 * totals['stopped'] / max(totals['words'], 1)))


if __name__ == '__main__':
    main()
