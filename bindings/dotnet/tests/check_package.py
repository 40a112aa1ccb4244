#!/usr/bin/env python3
"""Checks Pelta.Net.<version>.nupkg: its layout and manifest, the kind of each native library,
and, with --consumer, that an application folder made from the package as a Mono user makes it
(the assembly and libpelta.so beside the program) runs against the emulator with no search path
set. The dllmap for an installed libpelta.so.0 that docs/dotnet.md shows is run the same way.

    check_package.py NUPKG --version X.Y.Z [--require-windows] [--require-netstandard --monodis MONODIS]
                     [--consumer EXE --mono MONO --library LIBPELTA --sim PELTA_SIM]

A lib/netstandard2.0 assembly, when the package holds one, must reference netstandard alone
(read with monodis) and runs the consumer as the lib/net462 one does.

Exit 0 when every check passed, 1 on a failure; a part that cannot run says SKIP.
"""
from __future__ import annotations

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

NS = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
REQUIRED = ["Pelta.Net.nuspec", "[Content_Types].xml", "_rels/.rels", "lib/net462/Pelta.Net.dll",
            "lib/net462/Pelta.Net.xml", "build/net462/Pelta.Net.targets", "README.md", "LICENSE",
            "runtimes/linux-x64/native/libpelta.so", "runtimes/linux-x64/native/libpelta-epc.so",
            "runtimes/linux-x64/native/libpelta-session.so"]
NATIVES = ("pelta", "pelta-epc", "pelta-session")
WINDOWS = {f"runtimes/win-{arch}/native/{lib}.dll": machine for arch, machine in (("x64", 0x8664), ("x86", 0x014C))
           for lib in NATIVES}
DLLMAP = """<configuration>
  <dllmap dll="pelta" target="libpelta.so.0" os="!windows"/>
  <dllmap dll="pelta-session" target="libpelta-session.so.0" os="!windows"/>
  <dllmap dll="pelta-epc" target="libpelta-epc.so.0" os="!windows"/>
</configuration>
"""

failures: list[str] = []


def check(ok: bool, what: str) -> None:
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def pe_machine(data: bytes) -> int | None:
    if data[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at:at + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, at + 4)[0]


NETSTANDARD = "lib/netstandard2.0/Pelta.Net.dll"


def held(names: list[str], name: str, require: bool, why_not: str) -> bool:
    """Whether the package holds an optional entry: a failure when it is required, else a SKIP."""
    if name in names:
        return True
    if require:
        check(False, f"the package holds {name}")
    else:
        print(f"SKIP {name}: {why_not}")
    return False


def netstandard(z: zipfile.ZipFile, require: bool, monodis: str | None) -> None:
    names = z.namelist()
    if not held(names, NETSTANDARD, require, "this build made none (it needs monodis, Debian: mono-utils)"):
        return
    check("lib/netstandard2.0/Pelta.Net.xml" in names, "the package holds lib/netstandard2.0/Pelta.Net.xml")
    meta = ET.fromstring(z.read("Pelta.Net.nuspec")).find("n:metadata", NS)
    groups = [g.get("targetFramework") for g in meta.iterfind("n:dependencies/n:group", NS)] if meta is not None else []
    check(".NETStandard2.0" in groups and ".NETFramework4.6.2" in groups, f"nuspec dependency groups for both frameworks ({groups})")
    if not monodis:
        print("SKIP the netstandard2.0 assembly's references: no --monodis")
        return
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "Pelta.Net.dll"
        path.write_bytes(z.read(NETSTANDARD))
        refs = subprocess.run([monodis, "--assemblyref", str(path)], capture_output=True, text=True).stdout
        names_held = [line.split("=", 1)[1].strip() for line in refs.splitlines() if line.strip().startswith("Name=")]
        check(names_held == ["netstandard"] and "Version=2.0.0.0" in refs,
              f"{NETSTANDARD} references netstandard 2.0.0.0 alone ({names_held})")


def layout(z: zipfile.ZipFile, version: str, require_windows: bool) -> None:
    names = z.namelist()
    for n in REQUIRED:
        check(n in names, f"the package holds {n}")
    check(len(names) == len(set(names)), "no entry twice")
    check(not any(n.startswith("/") or ".." in n.split("/") or "\\" in n for n in names), "entry names are relative, with /")
    # Pelta.Net.dll must not clash with the native pelta.dll on a case-insensitive file system.
    check(all(n.lower() != "lib/net462/pelta.dll" for n in names), "no managed pelta.dll")

    nuspec = ET.fromstring(z.read("Pelta.Net.nuspec"))
    meta = nuspec.find("n:metadata", NS)
    check(meta is not None and meta.findtext("n:id", namespaces=NS) == "Pelta.Net", "nuspec id Pelta.Net")
    check(meta is not None and meta.findtext("n:version", namespaces=NS) == version, f"nuspec version {version}")
    check(meta is not None and meta.findtext("n:readme", namespaces=NS) == "README.md", "nuspec names the README")
    ET.fromstring(z.read("[Content_Types].xml"))
    rels = ET.fromstring(z.read("_rels/.rels"))
    targets = [r.get("Target") for r in rels]
    check("/Pelta.Net.nuspec" in targets and all(t.lstrip("/") in names for t in targets), "_rels/.rels points at parts in the package")
    ET.fromstring(z.read("build/net462/Pelta.Net.targets"))
    check(z.read("lib/net462/Pelta.Net.dll")[:2] == b"MZ", "Pelta.Net.dll is a PE file")
    doc = ET.fromstring(z.read("lib/net462/Pelta.Net.xml"))
    members = [m.get("name") for m in doc.iter("member")]
    check("T:Pelta.Reader" in members and any(m.startswith("M:Pelta.Interop.NativeMethods.Pelta_GRL_GetInfo") for m in members),
          f"the XML docs cover Reader and the imports ({len(members)} members)")
    for name in (f"lib{lib}.so" for lib in NATIVES):
        elf = z.read(f"runtimes/linux-x64/native/{name}")
        check(elf[:4] == b"\x7fELF" and elf[4] == 2 and struct.unpack_from("<H", elf, 18)[0] == 62,
              f"runtimes/linux-x64/native/{name} is an x86-64 ELF library")
    for name, machine in WINDOWS.items():
        if held(names, name, require_windows, "this build names no Windows DLL (.ci/windows.sh packs both)"):
            check(pe_machine(z.read(name)) == machine, f"{name} is a PE file for machine {machine:#06x}")


def run(cmd: list[str], cwd: Path, env: dict[str, str]) -> subprocess.CompletedProcess[str]:
    return subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=60)


def consumer(z: zipfile.ZipFile, exe: Path, mono: str, libraries: list[Path], sim: str | None) -> None:
    if not sim:
        print("SKIP the consumer: no emulator (--sim)")
        return
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "MONO_PATH") and not k.startswith("PELTA_")}
    proc = subprocess.Popen([sim, "--tcp", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        link = "tcp://" + proc.stdout.readline().split()[1]   # type: ignore[union-attr]
        with tempfile.TemporaryDirectory() as tmp:
            app = Path(tmp) / "app"
            app.mkdir()
            shutil.copy(exe, app)
            for entry in [f"runtimes/linux-x64/native/lib{lib}.so" for lib in NATIVES]:
                (app / Path(entry).name).write_bytes(z.read(entry))
            for assembly in [a for a in ("lib/net462/Pelta.Net.dll", NETSTANDARD) if a in z.namelist()]:
                (app / "Pelta.Net.dll").write_bytes(z.read(assembly))
                r = run([mono, str(app / exe.name), link, "info"], app, env)
                check(r.returncode == 0 and "reader:" in r.stdout,
                      f"the package's {assembly} and libpelta.so beside a program load under Mono ({r.stdout.strip() or r.stderr.strip()})")
            # Installed libraries: libpelta*.so.0 on the search path and the dllmap of docs/dotnet.md.
            for lib in NATIVES:
                (app / f"lib{lib}.so").unlink()
            r = run([mono, str(app / exe.name), link, "info"], app, env)
            check(r.returncode != 0 and "DllNotFoundException" in r.stdout + r.stderr,
                  "without the lib*.so files DllImport finds nothing")
            (app / "Pelta.Net.dll.config").write_text(DLLMAP)
            lib = Path(tmp) / "lib"
            lib.mkdir()
            for library in libraries:
                # The SONAME, as an installed library is found: libpelta-session.so.0.2.0 as libpelta-session.so.0.
                shutil.copy(library, lib / (library.name.split(".so")[0] + ".so.0"))
            r = run([mono, str(app / exe.name), link, "info"], app, {**env, "LD_LIBRARY_PATH": str(lib)})
            check(r.returncode == 0 and "reader:" in r.stdout, f"the dllmap loads the installed lib*.so.0 ({r.stdout.strip() or r.stderr.strip()})")
    finally:
        proc.terminate()
        proc.wait(10)


CSPROJ = """<?xml version="1.0" encoding="utf-8"?>
<Project ToolsVersion="4.0" DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFrameworkVersion>v4.6.2</TargetFrameworkVersion>
    <AssemblyName>App</AssemblyName>
    <OutputPath>out\\</OutputPath>
    <Platform Condition="'$(Platform)' == ''">AnyCPU</Platform>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include="System" />
    <Reference Include="Pelta.Net"><HintPath>pkg\\lib\\net462\\Pelta.Net.dll</HintPath></Reference>
    <Compile Include="App.cs" />
  </ItemGroup>
  <Import Project="$(MSBuildToolsPath)\\Microsoft.CSharp.targets" />
  <Import Project="pkg\\build\\net462\\Pelta.Net.targets" />
</Project>
"""


def targets(nupkg: Path, xbuild: str) -> None:
    """The package's .targets in a .NET Framework project built by Mono's xbuild: what lands in
    the output for Linux, and (with OS=Windows_NT) for AnyCPU, x86 and x64 builds."""
    cases = [([], {f"lib{lib}.so": None for lib in NATIVES}),
             (["/p:OS=Windows_NT"], {f"{a}/{lib}.dll": m for a, m in (("x64", 0x8664), ("x86", 0x014C)) for lib in NATIVES}),
             (["/p:OS=Windows_NT", "/p:PlatformTarget=x86"], {f"{lib}.dll": 0x014C for lib in NATIVES}),
             (["/p:OS=Windows_NT", "/p:PlatformTarget=x64"], {f"{lib}.dll": 0x8664 for lib in NATIVES})]
    with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(nupkg) as z:
        root = Path(tmp)
        z.extractall(root / "pkg")
        (root / "App.csproj").write_text(CSPROJ)
        (root / "App.cs").write_text("static class A { static void Main() { } }\n")
        for props, want in cases:
            if any(m for m in want.values()) and "runtimes/win-x64/native/pelta.dll" not in z.namelist():
                print(f"SKIP the .targets with {' '.join(props)}: no Windows DLL in this package")
                continue
            shutil.rmtree(root / "out", ignore_errors=True)
            shutil.rmtree(root / "obj", ignore_errors=True)
            r = subprocess.run([xbuild, "/nologo", "/v:quiet", *props, "App.csproj"], cwd=root, capture_output=True, text=True)
            natives = sorted(str(p.relative_to(root / "out")) for p in (root / "out").rglob("*")
                             if p.is_file() and "pelta" in p.name.lower() and p.suffix != ".exe" and p.name != "Pelta.Net.dll")
            ok = r.returncode == 0 and natives == sorted(want) and all(
                m is None or pe_machine((root / "out" / n).read_bytes()) == m for n, m in want.items())
            check(ok, f"the .targets puts {sorted(want)} in the output of a build with {' '.join(props) or 'no options'}"
                      + ("" if ok else f" (got {natives}; {r.stdout[-500:]})"))


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("nupkg", type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--require-windows", action="store_true")
    ap.add_argument("--require-netstandard", action="store_true")
    ap.add_argument("--monodis", help="Mono's monodis, to read the netstandard2.0 assembly's references")
    ap.add_argument("--consumer", type=Path)
    ap.add_argument("--mono", default="mono")
    ap.add_argument("--library", type=Path, action="append", default=[],
                    help="a native library as installed (libpelta, libpelta-session, libpelta-epc)")
    ap.add_argument("--sim")
    ap.add_argument("--xbuild", help="Mono's xbuild, to build a project on the package's .targets")
    args = ap.parse_args()
    check(args.nupkg.name == f"Pelta.Net.{args.version}.nupkg", f"the package is named Pelta.Net.{args.version}.nupkg")
    with zipfile.ZipFile(args.nupkg) as z:
        check(z.testzip() is None, "every entry reads back")
        layout(z, args.version, args.require_windows)
        netstandard(z, args.require_netstandard, args.monodis)
        if args.consumer:
            consumer(z, args.consumer, args.mono, args.library, args.sim)
    if args.xbuild:
        targets(args.nupkg, args.xbuild)
    print(f"check_package: {len(failures)} failed" if failures else "check_package: all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
