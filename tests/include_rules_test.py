#!/usr/bin/env python3
"""Cases of include_rules.py on small made-up trees: what the stack allows and
refuses. Usage: include_rules_test.py (exits 1 on the first case that fails)."""
import pathlib
import subprocess
import sys
import tempfile

CHECKER = pathlib.Path(__file__).with_name("include_rules.py")
TABLE = """### Which folder may include which

| level | folder | what it holds |
|---|---|---|
| 0 | `platform` | a |
| 1 | `base` | b |
| 2 | `store` | c |
| 3 | `ui` | d |
| 3 | `tool` | e |
| 4 | `app` | f |

## Next
"""

# (what is checked, the file, its include, what the checker says: "" when it passes)
CASES = [
    ("a lower level", "store/a.cpp", "base/b.h", ""),
    ("two levels lower", "store/a.cpp", "platform/p.h", ""),
    ("its own folder", "store/a.cpp", "store/b.h", ""),
    ("its own folder, bare", "store/a.cpp", "b.h", ""),
    ("the top on the bottom", "app/a.cpp", "platform/p.h", ""),
    ("a level above", "base/a.cpp", "store/s.h", "base may not include store/s.h"),
    ("the same level", "tool/a.cpp", "ui/ui.h", "tool may not include ui/ui.h"),
    ("the level above", "ui/a.cpp", "app/app.h", "ui may not include app/app.h"),
    ("a folder not in the stack", "extra/a.cpp", "base/b.h", "folder 'extra' is not in the stack"),
    ("an unknown target", "store/a.cpp", "extra/x.h", "store may not include extra/x.h"),
]

failed = False
for name, source, header, expected in CASES:
    with tempfile.TemporaryDirectory() as folder:
        repo = pathlib.Path(folder)
        (repo / "README.md").write_text(TABLE, encoding="utf-8")
        path = repo / "src" / source
        path.parent.mkdir(parents=True)
        path.write_text(f'#include "{header}"\n', encoding="utf-8")
        run = subprocess.run([sys.executable, CHECKER, repo], capture_output=True, text=True)
        ok = (run.returncode == 0 and run.stdout == "") if not expected else (
            run.returncode == 1 and expected in run.stdout)
        if not ok:
            failed = True
            print(f"{name}: exit {run.returncode}, said {run.stdout!r}, expected {expected!r}")
sys.exit(1 if failed else 0)
