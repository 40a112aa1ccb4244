"""Build steps that pyproject.toml cannot state: the generated bindings and the platform tag.

pelta/_generated.py is written from the C header when the package is built. A staged tree (the
wheel build of CMake) brings it along; a checkout generates it here from ../include/pelta.h, with
the version of a build tree's pelta_version.h, else of the project in ../CMakeLists.txt. When the
library is bundled (pelta/libpelta.so.0 or pelta/pelta.dll) the wheel is a platform wheel.
"""
import os
import sys
import sysconfig
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
PACKAGE = HERE / "pelta"
BUNDLED = any((PACKAGE / name).is_file() for name in ("libpelta.so.0", "pelta.dll"))


def _version_and_generator():
    generated = PACKAGE / "_generated.py"
    if generated.is_file():
        for line in generated.read_text().splitlines():
            if line.startswith("VERSION:"):
                return line.split("=", 1)[1].strip().strip("'\""), None
    sys.path.insert(0, str(HERE))
    import gen_bindings  # beside this file, in a checkout

    root = HERE.parent
    header = Path(os.environ.get("PELTA_HEADER", root / "include" / "pelta.h"))
    # A build tree of the checkout (not a sanitizer build) gives its version and, as the last
    # place to look, its library; without one the version is the project's.
    trees = [d for d in sorted(root.glob("build*")) + sorted(root.glob("build*/*"))
             if (d / "include" / "pelta_version.h").is_file()
             and "PELTA_SANITIZE:BOOL=ON" not in _read(d / "CMakeCache.txt")]
    if trees:
        version = gen_bindings.read_version(trees[0] / "include" / "pelta_version.h")
        library = trees[0] / "libpelta.so.0"
        build_library = str(library) if library.is_file() else None
    else:
        version = gen_bindings.version_from_project(root / "CMakeLists.txt")
        build_library = None
    return version, lambda out: gen_bindings.generate(header, out, version, build_library)


def _read(path):
    try:
        return path.read_text(errors="replace")
    except OSError:
        return ""


VERSION, GENERATE = _version_and_generator()


class BuildPy(build_py):
    """Writes the generated bindings into the build when the package has none of its own."""

    def run(self):
        super().run()
        if GENERATE is not None:
            GENERATE(Path(self.build_lib) / "pelta" / "_generated.py")


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return BUNDLED


cmdclass = {"build_py": BuildPy}
if BUNDLED:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A ctypes package: any Python 3, but only the platform of the bundled library."""

        def get_tag(self):
            return "py3", "none", sysconfig.get_platform().replace("-", "_").replace(".", "_")

    cmdclass["bdist_wheel"] = PlatformWheel

setup(version=VERSION, cmdclass=cmdclass, distclass=BinaryDistribution)
