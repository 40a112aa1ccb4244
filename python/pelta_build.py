"""The build backend of the pelta package (PEP 517 and PEP 660), standard library only.

It has no build requirements, so pip's isolated build needs nothing from a package index and
`pip install ./python` works offline. The CMake target pelta_wheel builds through it too:

    pelta_build.py OUTPUT_DIR [--library FILE] [--version-header FILE] [--header FILE]

pelta/_generated.py is written from the C header into the wheel, never into the sources. The
header is the checkout's ../include/pelta.h (and pelta/session.h beside it), or the copies that an
sdist carries. The version comes
from an sdist's PKG-INFO, else from a build tree's pelta_version.h, else from the project in
../CMakeLists.txt. When a built library is found (the `library` setting, else the first build
tree of the checkout that holds one, sanitizer builds passed over) it is bundled as
pelta/libpelta.so.0 (pelta/pelta.dll on Windows) in a platform wheel, with the session and EPC
libraries that lie beside it (libpelta-session.so.0, libpelta-epc.so.0); otherwise the wheel is pure
and the package looks for the library when it is imported.

pip passes the settings as `--config-settings library=FILE` (an empty FILE bundles nothing),
`version-header=FILE` and `header=FILE`.
"""
from __future__ import annotations

import argparse
import base64
import csv
import hashlib
import io
import struct
import sys
import sysconfig
import tarfile
import zipfile
from dataclasses import dataclass
from pathlib import Path
from typing import Mapping, Union

HERE = Path(__file__).resolve().parent
if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))
import gen_bindings  # noqa: E402  beside this file

NAME = "pelta"
SUMMARY = "Drive a UHF RFID reader through the pelta library"
REQUIRES_PYTHON = ">=3.10"
CLASSIFIERS = (
    "Programming Language :: Python :: 3",
    "Operating System :: POSIX :: Linux",
    "Operating System :: Microsoft :: Windows",
    "Typing :: Typed",
)
LIBRARY_FILE = "pelta.dll" if sys.platform == "win32" else "libpelta.so.0"
# libpelta-epc (pelta.epc) and libpelta-session (pelta.Reader), bundled too when they lie beside
# the library.
EPC_LIBRARY_FILE = "pelta-epc.dll" if sys.platform == "win32" else "libpelta-epc.so.0"
SESSION_LIBRARY_FILE = "pelta-session.dll" if sys.platform == "win32" else "libpelta-session.so.0"
# Zip entries get a fixed time, so that the same inputs give the same wheel.
_EPOCH = (1980, 1, 1, 0, 0, 0)

ConfigSettings = Mapping[str, Union[str, list[str]]]


@dataclass
class Inputs:
    """What one build is made from."""
    header: Path
    version: str
    library: Path | None        # bundled into the wheel
    build_library: str | None   # recorded in the bindings, the last place looked at when loading


def _setting(config: ConfigSettings | None, key: str) -> str | None:
    value = (config or {}).get(key)
    if isinstance(value, list):
        value = value[-1] if value else None
    return value


def _read(path: Path) -> str:
    try:
        return path.read_text(errors="replace")
    except OSError:
        return ""


def _checkout() -> Path | None:
    """The checkout this directory belongs to, or None in an unpacked sdist."""
    root = HERE.parent
    if (HERE / "PKG-INFO").is_file() or not (root / "include" / "pelta.h").is_file():
        return None
    return root


def _build_tree(root: Path) -> Path | None:
    """The checkout's build tree, not a sanitizer build: the first with a library, else the first."""
    trees = [d for d in sorted(root.glob("build*")) + sorted(root.glob("build*/*"))
             if (d / "include" / "pelta_version.h").is_file()
             and "PELTA_SANITIZE:BOOL=ON" not in _read(d / "CMakeCache.txt")]
    built = [d for d in trees if (d / LIBRARY_FILE).is_file()]
    return (built or trees)[0] if trees else None


def _sdist_version() -> str | None:
    for line in _read(HERE / "PKG-INFO").splitlines():
        if line.startswith("Version:"):
            return line.split(":", 1)[1].strip()
    return None


def inputs(config: ConfigSettings | None = None) -> Inputs:
    """The header, version and library of a build, from the settings and what lies around."""
    root = _checkout()
    tree = _build_tree(root) if root else None
    header_setting = _setting(config, "header")
    if header_setting:
        header = Path(header_setting)
    elif (HERE / "include" / "pelta.h").is_file():
        header = HERE / "include" / "pelta.h"
    elif root:
        header = root / "include" / "pelta.h"
    else:
        raise gen_bindings.HeaderError(f"no pelta.h: neither {HERE / 'include'} nor a checkout around {HERE}")

    version_header = _setting(config, "version-header")
    if version_header:
        version = gen_bindings.read_version(Path(version_header))
    elif (sdist := _sdist_version()) is not None:
        version = sdist
    elif tree:
        version = gen_bindings.read_version(tree / "include" / "pelta_version.h")
    elif root:
        version = gen_bindings.version_from_project(root / "CMakeLists.txt")
    else:
        raise gen_bindings.HeaderError(f"no version: {HERE} is neither an sdist nor in a checkout")

    library_setting = _setting(config, "library")
    library: Path | None
    if library_setting is not None:
        library = Path(library_setting) if library_setting else None
        if library and not library.is_file():
            raise FileNotFoundError(f"library={library_setting}: no such file")
    else:
        library = tree / LIBRARY_FILE if tree and (tree / LIBRARY_FILE).is_file() else None
    build_library = str(library.resolve()) if library else None
    return Inputs(header, version, library, build_library)


def glibc_needed(path: Path) -> tuple[int, int] | None:
    """The newest GLIBC_x.y symbol version that an ELF shared library needs, read from its
    .gnu.version_r section as auditwheel reads it; None when it needs none (or is no ELF file)."""
    data = path.read_bytes()
    if data[:4] != b"\x7fELF":
        return None
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    if wide:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x3A)
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x2E)
    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if wide:
            _, kind, _, _, offset, size, link, info = struct.unpack_from(order + "IIQQQQII", data, at)
        else:
            _, kind, _, _, offset, size, link, info = struct.unpack_from(order + "IIIIIIII", data, at)
        sections.append((kind, offset, size, link, info))
    newest: tuple[int, int] | None = None
    for kind, offset, _, link, count in sections:
        if kind != 0x6FFFFFFE:  # SHT_GNU_verneed
            continue
        strings = sections[link][1]
        need = offset
        for _ in range(count):
            _, aux_count, _, aux, next_need = struct.unpack_from(order + "HHIII", data, need)
            entry = need + aux
            for _ in range(aux_count):
                _, _, _, name, next_aux = struct.unpack_from(order + "IHHII", data, entry)
                text = data[strings + name:data.index(b"\0", strings + name)].decode()
                if text.startswith("GLIBC_2."):
                    version = (2, int(text[len("GLIBC_2."):].split(".")[0]))
                    newest = version if newest is None or version > newest else newest
                entry += next_aux
            need += next_need
    return newest


def _platform_tag(libraries: list[Path] | None = None) -> str:
    """The wheel's platform tag. On Linux with bundled libraries: manylinux_2_Y_ARCH (PEP 600) for
    the newest glibc symbol version they need, so that pip installs the wheel on any glibc from
    2.Y on and refuses it on older ones."""
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    if libraries and platform.startswith("linux_"):
        needed = [v for v in (glibc_needed(p) for p in libraries) if v is not None]
        if needed:
            major, minor = max(needed)
            return f"manylinux_{major}_{minor}_{platform[len('linux_'):]}"
    return platform


def bundled_libraries(library: Path) -> list[Path]:
    """The libraries that a platform wheel carries: libpelta and, beside it, libpelta-epc and
    libpelta-session."""
    beside = [library.parent / name for name in (EPC_LIBRARY_FILE, SESSION_LIBRARY_FILE)]
    return [library] + [path for path in beside if path.is_file()]


def _dist_info(version: str) -> str:
    return f"{NAME}-{version}.dist-info"


def metadata(version: str) -> str:
    """The core metadata (METADATA of a wheel, PKG-INFO of an sdist)."""
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {version}", f"Summary: {SUMMARY}",
             f"Requires-Python: {REQUIRES_PYTHON}"]
    lines += [f"Classifier: {c}" for c in CLASSIFIERS]
    lines.append("Description-Content-Type: text/markdown")
    return "\n".join(lines) + "\n\n" + (HERE / "README.md").read_text()


def _wheel_file(tag: str, purelib: bool) -> str:
    return (f"Wheel-Version: 1.0\nGenerator: pelta_build\nRoot-Is-Purelib: {str(purelib).lower()}\n"
            f"Tag: {tag}\n")


def _package_files() -> list[Path]:
    """The package's sources, without a _generated.py that an editable install left behind."""
    package = HERE / "pelta"
    return sorted(p for p in package.iterdir()
                  if p.is_file() and (p.suffix == ".py" or p.name == "py.typed") and p.name != "_generated.py")


class _Wheel:
    """A wheel being written: each file is hashed into RECORD as it goes in."""

    def __init__(self, path: Path, dist_info: str) -> None:
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.dist_info = dist_info
        self.records: list[tuple[str, str, str]] = []

    def add(self, name: str, data: bytes, executable: bool = False) -> None:
        info = zipfile.ZipInfo(name, _EPOCH)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (0o100755 if executable else 0o100644) << 16
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append((name, f"sha256={digest}", str(len(data))))

    def close(self) -> None:
        record = f"{self.dist_info}/RECORD"
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerows(self.records)
        writer.writerow((record, "", ""))
        info = zipfile.ZipInfo(record, _EPOCH)
        info.external_attr = 0o100644 << 16
        self.zip.writestr(info, text.getvalue())
        self.zip.close()


def _write_wheel(wheel_directory: str, config: ConfigSettings | None, editable: bool) -> str:
    src = inputs(config)
    bundled = src.library is not None and not editable
    tag = f"py3-none-{_platform_tag(bundled_libraries(src.library))}" if bundled and src.library else "py3-none-any"
    name = f"{NAME}-{src.version}-{tag}.whl"
    session_library = src.library.parent / SESSION_LIBRARY_FILE if src.library else None
    build_session = str(session_library.resolve()) if session_library and session_library.is_file() else None
    h, session = gen_bindings.parse_both(src.header)
    generated = gen_bindings.render(h, src.version, src.build_library, session, build_session)
    dist_info = _dist_info(src.version)
    out = Path(wheel_directory)
    out.mkdir(parents=True, exist_ok=True)
    wheel = _Wheel(out / name, dist_info)
    done = False
    try:
        if editable:
            # The sources stay where they are; the bindings are generated beside them (git ignores
            # them) and a .pth file puts this directory on sys.path.
            target = HERE / "pelta" / "_generated.py"
            if _read(target) != generated:
                target.write_text(generated)
            wheel.add(f"__editable__.{NAME}.pth", f"{HERE}\n".encode())
        else:
            for path in _package_files():
                wheel.add(f"pelta/{path.name}", path.read_bytes())
            wheel.add("pelta/_generated.py", generated.encode())
            if bundled:
                assert src.library is not None
                for library in bundled_libraries(src.library):
                    wheel.add(f"pelta/{library.name if library != src.library else LIBRARY_FILE}",
                              library.read_bytes(), executable=True)
        wheel.add(f"{dist_info}/METADATA", metadata(src.version).encode())
        wheel.add(f"{dist_info}/WHEEL", _wheel_file(tag, purelib=not bundled).encode())
        done = True
    finally:
        wheel.close()
        if not done:
            (out / name).unlink()  # no half-written wheel
    return name


# PEP 517 and PEP 660 hooks.

def get_requires_for_build_wheel(config_settings: ConfigSettings | None = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: ConfigSettings | None = None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings: ConfigSettings | None = None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: ConfigSettings | None = None) -> str:
    src = inputs(config_settings)
    dist_info = Path(metadata_directory) / _dist_info(src.version)
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(metadata(src.version))
    tag = f"py3-none-{_platform_tag(bundled_libraries(src.library))}" if src.library else "py3-none-any"
    (dist_info / "WHEEL").write_text(_wheel_file(tag, purelib=src.library is None))
    return dist_info.name


def build_wheel(wheel_directory: str, config_settings: ConfigSettings | None = None,
                metadata_directory: str | None = None) -> str:
    return _write_wheel(wheel_directory, config_settings, editable=False)


def build_editable(wheel_directory: str, config_settings: ConfigSettings | None = None,
                   metadata_directory: str | None = None) -> str:
    return _write_wheel(wheel_directory, config_settings, editable=True)


def build_sdist(sdist_directory: str, config_settings: ConfigSettings | None = None) -> str:
    """The package's sources with a copy of the header, so that the sdist builds on its own."""
    src = inputs(config_settings)
    base = f"{NAME}-{src.version}"
    files = {f"pelta/{p.name}": p.read_bytes() for p in _package_files()}
    for name in ("pyproject.toml", "pelta_build.py", "gen_bindings.py", "README.md"):
        files[name] = (HERE / name).read_bytes()
    for path in sorted((HERE / "examples").glob("*.py")):
        files[f"examples/{path.name}"] = path.read_bytes()
    files["include/pelta.h"] = src.header.read_bytes()
    session = gen_bindings.session_header(src.header)
    if session.is_file():
        files["include/pelta/session.h"] = session.read_bytes()
    files["PKG-INFO"] = metadata(src.version).encode()
    out = Path(sdist_directory)
    out.mkdir(parents=True, exist_ok=True)
    name = f"{base}.tar.gz"
    with tarfile.open(out / name, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for member, data in sorted(files.items()):
            info = tarfile.TarInfo(f"{base}/{member}")
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            tar.addfile(info, io.BytesIO(data))
    return name


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description="Builds the pelta wheel (what pip does, with the settings as options).")
    ap.add_argument("output", type=Path, help="the directory for the wheel; older pelta wheels there are removed")
    ap.add_argument("--library", help="the library to bundle (empty: none)")
    ap.add_argument("--version-header", help="pelta_version.h of the build")
    ap.add_argument("--header", help="pelta.h")
    args = ap.parse_args(argv)
    config = {k: v for k, v in (("library", args.library), ("version-header", args.version_header),
                                ("header", args.header)) if v is not None}
    try:
        args.output.mkdir(parents=True, exist_ok=True)
        for old in args.output.glob(f"{NAME}-*.whl"):
            old.unlink()
        print(args.output / build_wheel(str(args.output), config))
    except (gen_bindings.HeaderError, OSError) as e:
        print(f"pelta_build.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
