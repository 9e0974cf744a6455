#!/usr/bin/env python3
"""Checks every #include "..." in src against the stack in the README (section
"Which folder may include which"): each row of its table gives a level and a
folder on it. A folder may include its own headers and those of every folder on a
lower level; nothing else. Also refuses a table that is no stack (a folder in two
rows, a level that is no number) and a folder of src the table leaves out. Prints each fault as FILE:LINE and exits 1;
exits 0 when there is none.

Usage: include_rules.py REPOSITORY
"""
import pathlib
import re
import sys

repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
readme = (repo / "README.md").read_text(encoding="utf-8")

section = re.search(r"^### Which folder may include which\n(.*?)(?=^#)", readme, re.M | re.S)
if not section:
    sys.exit("README.md has no section 'Which folder may include which'")
level = {}  # folder -> its level
for row in re.finditer(r"^\| (\S+) \| `(\w+)` \|", section.group(1), re.M):
    if not row.group(1).isdigit():
        sys.exit(f"the stack's level '{row.group(1)}' is not a number")
    if row.group(2) in level:
        sys.exit(f"the stack names '{row.group(2)}' twice")
    level[row.group(2)] = int(row.group(1))
if not level:
    sys.exit("the section 'Which folder may include which' has no table rows")


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for source in sorted((repo / "src").rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    folder = source.relative_to(repo / "src").parts[0]
    if folder not in level:
        faults.append(f"{source.relative_to(repo)}: folder '{folder}' is not in the stack")
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        match = include.match(line)
        if not match or "/" not in match.group(1):
            continue  # a header of the same folder, or one the build generates beside it
        target = match.group(1).split("/")[0]
        if target == folder or (target in level and level[target] < level[folder]):
            continue
        faults.append(f"{source.relative_to(repo)}:{number}: {folder} may not include {match.group(1)}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
