#!/usr/bin/env python3
"""Checks every #include "..." in src against the README's table of which folder
may include which (section "Which folder may include which"). A folder always
includes its own headers; a table entry that names a folder allows every header
in it, one that names a file allows just that file. Prints each include the table
does not allow as FILE:LINE and exits 1; exits 0 when there is none.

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
allowed = {}
for row in re.finditer(r"^\| `(\w+)` \| (.*) \|$", section.group(1), re.M):
    allowed[row.group(1)] = re.findall(r"`([^`]+)`", row.group(2))
if not allowed:
    sys.exit("the section 'Which folder may include which' has no table rows")

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for source in sorted((repo / "src").rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    folder = source.relative_to(repo / "src").parts[0]
    if folder not in allowed:
        faults.append(f"{source.relative_to(repo)}: folder '{folder}' is not in the table")
        continue
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        match = include.match(line)
        if not match:
            continue
        header = match.group(1)
        target = header.split("/")[0] if "/" in header else folder
        if target == folder or target in allowed[folder] or header in allowed[folder]:
            continue
        faults.append(f"{source.relative_to(repo)}:{number}: {folder} may not include {header}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
