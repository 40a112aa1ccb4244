#!/usr/bin/env python3
"""Builds the platform wheel: the staged package (with its generated bindings) and the library,
bundled as pelta/libpelta.so.0 (pelta/pelta.dll on Windows), built offline with the setuptools of
the interpreter that runs this script.

    build_wheel.py STAGED_PACKAGE_DIR LIBRARY OUTPUT_DIR
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    package, library, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="pelta-wheel-") as tmp:
        src = Path(tmp) / "src"
        shutil.copytree(package, src / "pelta", ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        for name in ("pyproject.toml", "setup.py", "README.md"):
            shutil.copy2(HERE / name, src / name)
        bundled = "pelta.dll" if library.suffix == ".dll" else "libpelta.so.0"
        shutil.copy2(library, src / "pelta" / bundled)
        out.mkdir(parents=True, exist_ok=True)
        for old in out.glob("pelta-*.whl"):
            old.unlink()
        return subprocess.call([sys.executable, "-m", "pip", "wheel", "--quiet", "--no-deps", "--no-index",
                                "--no-build-isolation", "--wheel-dir", str(out), str(src)])


if __name__ == "__main__":
    sys.exit(main())
