#!/usr/bin/env python3
"""Builds Pelta.Net.<version>.nupkg offline: a nuspec zipped as the format prescribes (the
nuspec at the root, [Content_Types].xml, _rels/.rels and the core properties part), with no
NuGet client.

    pack_nuget.py OUT_DIR --version X.Y.Z --assembly Pelta.Net.dll --xml Pelta.Net.xml
                  --readme README.md --targets Pelta.Net.targets --license LICENSE
                  [--native RID=FILE ...] [--netstandard-assembly Pelta.Net.dll]

The assembly goes under lib/net462/, and the .NET Standard 2.0 one, when given, under
lib/netstandard2.0/ with the same XML docs. Each --native puts FILE under runtimes/RID/native/ with its own name, which must be one that
DllImport loads: libpelta.so, libpelta-epc.so and libpelta-session.so for linux-x64, pelta.dll,
pelta-epc.dll and pelta-session.dll for win-x64 and win-x86.
"""
from __future__ import annotations

import argparse
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

ID = "Pelta.Net"
NATIVE_NAMES = {"linux-x64": {"libpelta.so", "libpelta-epc.so", "libpelta-session.so"},
                "win-x64": {"pelta.dll", "pelta-epc.dll", "pelta-session.dll"},
                "win-x86": {"pelta.dll", "pelta-epc.dll", "pelta-session.dll"}}
# A fixed time stamp: the same inputs make the same package.
STAMP = (2020, 1, 1, 0, 0, 0)


def nuspec(version: str, netstandard: bool) -> str:
    groups = '      <group targetFramework=".NETFramework4.6.2" />'
    if netstandard:
        groups += '\n      <group targetFramework=".NETStandard2.0" />'

    return f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>{ID}</id>
    <version>{escape(version)}</version>
    <title>pelta for .NET</title>
    <authors>pelta</authors>
    <license type="file">LICENSE</license>
    <readme>README.md</readme>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>Drives a UHF RFID reader over a serial port or TCP: Reader, inventories, tag memory, firmware updates, with the native pelta library for win-x64, win-x86 and linux-x64.</description>
    <tags>rfid uhf epc reader iso18000-63 gb29768</tags>
    <dependencies>
{groups}
    </dependencies>
  </metadata>
</package>
"""


CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="xml" ContentType="application/octet" />
  <Default Extension="md" ContentType="application/octet" />
  <Default Extension="targets" ContentType="application/octet" />
  <Default Extension="so" ContentType="application/octet" />
  <Override PartName="/LICENSE" ContentType="application/octet" />
</Types>
"""

CORE = "package/services/metadata/core-properties/pelta.psmdcp"


def rels() -> str:
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/{ID}.nuspec" Id="R1" />
  <Relationship Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="/{CORE}" Id="R2" />
</Relationships>
"""


def core(version: str) -> str:
    return f"""<?xml version="1.0" encoding="utf-8"?>
<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">
  <dc:creator>pelta</dc:creator>
  <dc:description>pelta for .NET</dc:description>
  <dc:identifier>{ID}</dc:identifier>
  <version>{escape(version)}</version>
  <keywords>rfid uhf</keywords>
  <lastModifiedBy>pack_nuget.py</lastModifiedBy>
</coreProperties>
"""


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir", type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--assembly", type=Path, required=True)
    ap.add_argument("--xml", type=Path, required=True)
    ap.add_argument("--readme", type=Path, required=True)
    ap.add_argument("--targets", type=Path, required=True)
    ap.add_argument("--license", type=Path, required=True)
    ap.add_argument("--native", action="append", default=[], metavar="RID=FILE")
    ap.add_argument("--netstandard-assembly", type=Path, help="the .NET Standard 2.0 Pelta.Net.dll")
    args = ap.parse_args(argv)

    files: list[tuple[str, bytes]] = [
        (f"{ID}.nuspec", nuspec(args.version, args.netstandard_assembly is not None).encode()),
        ("[Content_Types].xml", CONTENT_TYPES.encode()),
        ("_rels/.rels", rels().encode()),
        (CORE, core(args.version).encode()),
        ("lib/net462/Pelta.Net.dll", args.assembly.read_bytes()),
        ("lib/net462/Pelta.Net.xml", args.xml.read_bytes()),
        ("build/net462/Pelta.Net.targets", args.targets.read_bytes()),
        ("README.md", args.readme.read_bytes()),
        ("LICENSE", args.license.read_bytes()),
    ]
    if args.netstandard_assembly:
        files += [("lib/netstandard2.0/Pelta.Net.dll", args.netstandard_assembly.read_bytes()),
                  ("lib/netstandard2.0/Pelta.Net.xml", args.xml.read_bytes())]
    for entry in args.native:
        rid, _, path = entry.partition("=")
        if rid not in NATIVE_NAMES or Path(path).name not in NATIVE_NAMES[rid]:
            print(f"pack_nuget.py: --native takes RID=FILE, RID one of {', '.join(NATIVE_NAMES)} and FILE named as "
                  f"DllImport loads it there: {entry!r}", file=sys.stderr)
            return 2
        files.append((f"runtimes/{rid}/native/{Path(path).name}", Path(path).read_bytes()))

    args.out_dir.mkdir(parents=True, exist_ok=True)
    out = args.out_dir / f"{ID}.{args.version}.nupkg"
    tmp = out.with_suffix(".tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    tmp.replace(out)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
