#!/usr/bin/env python3
"""Checks that every C++ file of the repository is as clang-format (with the
project's own .clang-format) would write it, and that no line of it passes the
column limit there (which clang-format itself lets a long literal or comment
pass). Prints each fault as FILE:LINE or FILE and exits 1; exits 0 when there
is none.

Usage: source_format.py CLANG_FORMAT REPOSITORY
"""
import pathlib
import re
import subprocess
import sys

clang_format = sys.argv[1]
repo = pathlib.Path(sys.argv[2])
style = (repo / ".clang-format").read_text(encoding="utf-8")
limit = int(re.search(r"^ColumnLimit:\s*(\d+)", style, re.M).group(1))

listed = subprocess.run(["git", "-C", str(repo), "ls-files", "--cached", "--others",
                         "--exclude-standard", "*.cpp", "*.h", "*.h.in"],
                        capture_output=True, text=True, check=True).stdout.split()
faults = []
for name in sorted(listed):
    path = repo / name
    if not path.is_file():
        continue  # deleted in the working tree
    text = path.read_text(encoding="utf-8")
    for number, line in enumerate(text.splitlines(), 1):
        if len(line) > limit:
            faults.append(f"{name}:{number}: longer than {limit} columns")
    formatted = subprocess.run([clang_format, f"--assume-filename={path}", "--style=file"],
                               input=text, capture_output=True, text=True, cwd=repo)
    if formatted.returncode != 0 or formatted.stdout != text:
        faults.append(f"{name}: not as clang-format writes it (clang-format -i {name})")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
