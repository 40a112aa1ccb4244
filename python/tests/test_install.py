"""The package as a user gets it: the wheel installed into a fresh venv and used with no
environment variable set, `pip install ./python` of a checkout with no package index, and
mypy --strict over the package, its build backend and the examples."""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile
from pathlib import Path

import pelta

from emulator import Emulator, needs_emulator

SOURCE = Path(os.environ.get("PELTA_PY_SOURCE", Path(__file__).resolve().parents[1]))
WHEEL_DIR = os.environ.get("PELTA_WHEEL_DIR")
# The interpreter whose venv module makes the venvs: Debian's, as a user's would be.
PYTHON = os.environ.get("PELTA_VENV_PYTHON", "/usr/bin/python3")
# What the interpreter in the venv may see of this process's environment: no PELTA_ variable, no
# PYTHONPATH, none of this machine's pip settings. The sanitizer runtime (LD_PRELOAD, ASAN_OPTIONS) stays.
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith(("PELTA_", "PYTHON", "VIRTUAL_ENV", "PIP_"))}
# No package index: any attempt to reach one fails at once on a closed loopback port.
NO_INDEX_ENV = {**CLEAN_ENV, "PIP_INDEX_URL": "http://127.0.0.1:9/"}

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
print(pelta.epc.load_epc_library()._name)
print(pelta.epc.decode("3074257BF7194E4000001A85").uri)
print(pelta.load_session_library().path)
"""


def run(*cmd, **kwargs):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, timeout=300, **kwargs)


def make_venv(root):
    """A fresh venv, without the system's site packages."""
    venv = Path(root) / "venv"
    made = run(PYTHON, "-m", "venv", venv)
    if made.returncode != 0:
        raise unittest.SkipTest(f"no venv from {PYTHON}: {made.stderr.strip()}")
    return venv / ("Scripts" if sys.platform == "win32" else "bin") / "python"


@needs_emulator
@unittest.skipUnless(WHEEL_DIR, "PELTA_WHEEL_DIR names no built wheel")
class Wheel(unittest.TestCase):
    @unittest.skipUnless(sys.platform.startswith("linux"), "manylinux tags are for Linux")
    def test_manylinux_tag_is_the_newest_glibc_version_the_bundled_libraries_need(self):
        # Read independently of the build backend: objdump's table of the dynamic symbols.
        if shutil.which("objdump") is None:
            self.fail("objdump (binutils) is needed to read the bundled libraries' symbol versions")
        wheel = sorted(Path(WHEEL_DIR).glob("pelta-*.whl"))[0]
        with tempfile.TemporaryDirectory(prefix="pelta-wheel-") as root, zipfile.ZipFile(wheel) as z:
            libraries = [n for n in z.namelist() if n.startswith("pelta/lib") and ".so" in n]
            self.assertIn("pelta/libpelta.so.0", libraries)
            newest = (2, 0)
            for name in libraries:
                symbols = run("objdump", "-T", z.extract(name, root)).stdout
                for minor in re.findall(r"\bGLIBC_2\.([0-9]+)", symbols):
                    newest = max(newest, (2, int(minor)))
        arch = sysconfig.get_platform().split("-", 1)[1].replace("-", "_").replace(".", "_")
        self.assertTrue(wheel.name.endswith(f"-py3-none-manylinux_2_{newest[1]}_{arch}.whl"), wheel.name)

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
                    version, path, model, count, epc_path, uri = used.stdout.split("\n")[:6]
                    self.assertEqual(version, pelta.__version__)
                    self.assertTrue(path.startswith(str(Path(root) / "venv")), path)
                    self.assertTrue(path.endswith("pelta/libpelta.so.0"), path)
                    self.assertEqual((model, count), ("PELTA-SIM UHF", "3"))
                    # pelta.epc on the libpelta-epc bundled beside libpelta.
                    self.assertTrue(epc_path.endswith("pelta/libpelta-epc.so.0"), epc_path)
                    self.assertEqual(uri, "urn:epc:id:sgtin:0614141.812345.6789")


def checkout(root, built):
    """A copy of the parts of a checkout that the package is built from. `built` adds a build tree
    with this build's library, behind a sanitizer build whose library is junk and must be passed over."""
    root = Path(root)
    shutil.copytree(SOURCE, root / "python", ignore=shutil.ignore_patterns("__pycache__", "build", "_generated.py"))
    shutil.copytree(SOURCE.parent / "include", root / "include")
    shutil.copy2(SOURCE.parent / "CMakeLists.txt", root)
    if built:
        version_h = f'#define PELTA_VERSION_STRING "{pelta.__version__}"\n'
        for tree, cache, library in (("build/asan", "PELTA_SANITIZE:BOOL=ON\n", None),
                                     ("build/dev", "PELTA_SANITIZE:BOOL=OFF\n", pelta.load_library().path)):
            (root / tree / "include").mkdir(parents=True)
            (root / tree / "include" / "pelta_version.h").write_text(version_h)
            (root / tree / "CMakeCache.txt").write_text(cache)
            if library:
                shutil.copy2(library, root / tree / "libpelta.so.0")
                shutil.copy2(pelta.epc.load_epc_library()._name, root / tree / "libpelta-epc.so.0")
                shutil.copy2(pelta.load_session_library().path, root / tree / "libpelta-session.so.0")
            else:
                (root / tree / "libpelta.so.0").write_bytes(b"not a library")


def site_packages(python):
    return Path(run(python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))").stdout.strip())


@needs_emulator
@unittest.skipIf(sys.platform == "win32", "the checkout's build trees hold libpelta.so.0")
class SourceInstall(unittest.TestCase):
    def test_pip_install_of_a_checkout_with_no_package_index(self):
        sim = Emulator("--iso-tags", "3")
        self.addCleanup(sim.stop)
        # What is installed, and where the installed package then finds the library.
        cases = [
            ("built", ["./python"], "manylinux_", "venv/lib/"),   # the build's library bundled
            ("unbuilt", ["./python"], "any", "PELTA_LIBRARY"),
            ("sdist", None, "any", "PELTA_LIBRARY"),           # the sdist of an unbuilt checkout
            ("editable", ["-e", "./python"], "any", "build/dev/"),
        ]
        for kind, args, tag, library in cases:
            with self.subTest(kind), tempfile.TemporaryDirectory(prefix="pelta-src-") as root:
                checkout(root, built=kind in ("built", "editable"))
                python = make_venv(root)
                if args is None:
                    made = run(python, "-c", "import sys, pelta_build; print(pelta_build.build_sdist(sys.argv[1]))",
                               Path(root) / "dist", cwd=Path(root) / "python", env=CLEAN_ENV)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    args = [f"./dist/{made.stdout.strip()}"]
                site = site_packages(python)
                before = sorted(site.iterdir())
                # pip's cache of built wheels goes into the temporary directory as well.
                pip_env = {**NO_INDEX_ENV, "XDG_CACHE_HOME": str(Path(root) / "cache")}
                installed = run(python, "-m", "pip", "install", *args, cwd=root, env=pip_env)
                self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
                self.assertRegex(installed.stdout, rf"filename=pelta-{pelta.__version__}-py3-none-{tag}")
                env = {**CLEAN_ENV, "PELTA_LIBRARY": pelta.load_library().path} if library == "PELTA_LIBRARY" \
                    else CLEAN_ENV
                used = run(python, "-c", USE, str(sim.port), cwd=Path(root) / "include", env=env)
                self.assertEqual(used.returncode, 0, used.stderr)
                version, path, model, count = used.stdout.split("\n")[:4]
                self.assertEqual((version, model, count), (pelta.__version__, "PELTA-SIM UHF", "3"))
                if library != "PELTA_LIBRARY":
                    session = used.stdout.split("\n")[6]
                    for found in (path, session):
                        self.assertTrue(found.startswith(str(Path(root) / library)), found)
                removed = run(python, "-m", "pip", "uninstall", "-y", "pelta", cwd=root, env=pip_env)
                self.assertEqual(removed.returncode, 0, removed.stderr)
                self.assertEqual(sorted(site.iterdir()), before)
                self.assertEqual([p for p in Path(root, "venv").rglob("*") if "pelta" in p.name], [])


class Types(unittest.TestCase):
    def test_mypy_strict_over_the_package_and_the_examples(self):
        mypy = os.environ.get("PELTA_MYPY") or shutil.which("mypy")
        if not mypy:
            self.skipTest("no mypy")
        package = Path(pelta.__file__).parent
        backend = [SOURCE / "pelta_build.py", SOURCE / "gen_bindings.py"]
        with tempfile.TemporaryDirectory(prefix="pelta-mypy-") as cache:
            checked = run(mypy, "--strict", "--cache-dir", cache, package, *backend,
                          *sorted((SOURCE / "examples").glob("*.py")),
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
