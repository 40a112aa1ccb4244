"""The package as a user gets it: the wheel installed into a fresh venv and used with no
environment variable set, `pip install` of the sources offline, and mypy --strict over the
package and the examples."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import pelta

from emulator import Emulator, needs_emulator

SOURCE = Path(os.environ.get("PELTA_PY_SOURCE", Path(__file__).resolve().parents[1]))
WHEEL_DIR = os.environ.get("PELTA_WHEEL_DIR")
# Debian's interpreter, whose setuptools, wheel and pip work without a package index.
PYTHON = os.environ.get("PELTA_WHEEL_PYTHON", "/usr/bin/python3")
# What the interpreter in the venv may see of this process's environment: no PELTA_ variable,
# no PYTHONPATH. The sanitizer runtime (LD_PRELOAD, ASAN_OPTIONS) stays.
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith(("PELTA_", "PYTHON", "VIRTUAL_ENV"))}

USE = """
import os, sys, pelta
print(pelta.__version__)
print(pelta.load_library().path)
link = sys.argv[1]
reader = pelta.Reader.open_serial(link) if link.startswith("/") else pelta.Reader.open_tcp("127.0.0.1", int(link))
with reader:
    print(reader.info().block_a)
    for n, tag in enumerate(reader.inventory()):
        if n == 6:
            break
    print(len({t.uii for t in reader.inventory(max_tags=3)}))
"""


def run(*cmd, **kwargs):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=300, **kwargs)


def make_venv(root, system_site_packages=False):
    """A fresh venv; a source install needs Debian's setuptools and wheel from the system."""
    venv = Path(root) / "venv"
    made = run(PYTHON, "-m", "venv", *(["--system-site-packages"] if system_site_packages else []), venv)
    if made.returncode != 0:
        raise unittest.SkipTest(f"no venv from {PYTHON}: {made.stderr.strip()}")
    return venv / ("Scripts" if sys.platform == "win32" else "bin") / "python"


@needs_emulator
@unittest.skipUnless(WHEEL_DIR, "PELTA_WHEEL_DIR names no built wheel")
class Wheel(unittest.TestCase):
    def test_installed_wheel_finds_its_bundled_library(self):
        wheels = sorted(Path(WHEEL_DIR).glob("pelta-*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        self.assertNotIn("none-any", wheels[0].name)  # a platform wheel
        with tempfile.TemporaryDirectory(prefix="pelta-venv-") as root:
            python = make_venv(root)
            installed = run(python, "-m", "pip", "install", "--no-index", "--no-deps", wheels[0], env=CLEAN_ENV)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            sims = [Emulator("--iso-tags", "3")]
            if sys.platform != "win32":
                sims.append(Emulator("--iso-tags", "3", pty=True))
            for sim in sims:
                self.addCleanup(sim.stop)
                link = getattr(sim, "pty", None) or str(getattr(sim, "port", ""))
                with self.subTest(link=link):
                    used = run(python, "-c", USE, link, cwd=root, env=CLEAN_ENV)
                    self.assertEqual(used.returncode, 0, used.stderr)
                    version, path, model, count = used.stdout.split("\n")[:4]
                    self.assertEqual(version, pelta.__version__)
                    self.assertTrue(path.startswith(str(Path(root) / "venv")), path)
                    self.assertTrue(path.endswith("pelta/libpelta.so.0"), path)
                    self.assertEqual((model, count), ("PELTA-SIM UHF", "3"))


class SourceInstall(unittest.TestCase):
    def test_pip_install_of_a_checkout_works_offline(self):
        # A copy of the parts of a checkout that the package is built from, never built by CMake.
        with tempfile.TemporaryDirectory(prefix="pelta-src-") as root:
            root = Path(root)
            shutil.copytree(SOURCE, root / "python", ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
            shutil.copytree(SOURCE.parent / "include", root / "include")
            shutil.copy2(SOURCE.parent / "CMakeLists.txt", root)
            python = make_venv(root, system_site_packages=True)
            installed = run(python, "-m", "pip", "install", "--no-index", "--no-build-isolation", root / "python",
                            env=CLEAN_ENV)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            env = {**CLEAN_ENV, "PELTA_LIBRARY": pelta.load_library().path}
            used = run(python, "-c", "import pelta; print(pelta.__version__, pelta.RC_TIMEOUT, pelta.result_name(-238),"
                       " len(pelta.load_library().functions))", cwd=root, env=env)
            self.assertEqual(used.returncode, 0, used.stderr)
            self.assertEqual(used.stdout.split(), [pelta.__version__, "-238", "RC_TIMEOUT", "116"])


class Types(unittest.TestCase):
    def test_mypy_strict_over_the_package_and_the_examples(self):
        mypy = os.environ.get("PELTA_MYPY") or shutil.which("mypy")
        if not mypy:
            self.skipTest("no mypy")
        package = Path(pelta.__file__).parent
        with tempfile.TemporaryDirectory(prefix="pelta-mypy-") as cache:
            checked = run(mypy, "--strict", "--cache-dir", cache, package, *sorted((SOURCE / "examples").glob("*.py")),
                          env={**CLEAN_ENV, "MYPYPATH": str(package.parent)}, cwd=cache)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("Success", checked.stdout)

    def test_every_public_name_has_a_docstring(self):
        import inspect
        from pelta import aio, errors
        missing = []
        for module in (pelta, aio, errors):
            for name in module.__all__:
                obj = getattr(module, name)
                if not (inspect.isclass(obj) or inspect.isfunction(obj)):
                    continue
                members = [(name, obj)] + [(f"{name}.{m}", v) for m, v in vars(obj).items()
                                           if inspect.isclass(obj) and not m.startswith("_")
                                           and (inspect.isfunction(v) or isinstance(v, (property, classmethod)))]
                missing += [f"{module.__name__}.{n}" for n, v in members if not inspect.getdoc(v)]
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
