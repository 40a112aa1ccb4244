"""The low layer against the public header: result codes, records and function signatures, and
argument checks that stop a wrong call before it reaches the library."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import pelta
from pelta import _records

HEADER = Path(os.environ.get("PELTA_HEADER", Path(__file__).resolve().parents[2] / "include" / "pelta.h"))
TEXT = HEADER.read_text()


class HeaderMatch(unittest.TestCase):
    def test_result_codes_match_the_header(self):
        defined = {name: int(value) for name, value in re.findall(r"^#define (RC_\w+) \(?(-?\d+)\)?", TEXT, re.M)}
        self.assertEqual(pelta.RESULT_CODES, defined)
        for name, value in defined.items():
            self.assertEqual(pelta.result_name(value), name)
        self.assertEqual(pelta.result_name(0x33), "RC_DEVICE_STATUS")
        self.assertEqual(pelta.result_name(-1), "RC_UNKNOWN")

    def test_every_function_is_bound_with_the_header_types(self):
        scalar = {"int32_t": ctypes.c_int32, "uint8_t": ctypes.c_uint8, "uint16_t": ctypes.c_uint16,
                  "uint32_t": ctypes.c_uint32, "pelta_char16_t": ctypes.c_uint16}

        def ctype_of(param):
            words = param.replace("*", " * ").split()
            pointer = words.count("*")
            base = [w for w in words[:-1] if w not in ("const", "*")][0]
            if pointer == 0:
                return scalar[base]
            if base == "char":
                return ctypes.c_char_p
            if base == "void":
                return ctypes.c_void_p
            return ctypes.POINTER(scalar.get(base) or getattr(_records, base))

        declared = {m.group(1): [ctype_of(" ".join(p.split())) for p in m.group(2).split(",")]
                    for m in re.finditer(r"^PELTA_API\s+(Pelta_\w+)\s*\(([^)]*)\)", TEXT, re.M)}
        self.assertEqual(len(declared), 116)
        self.assertEqual(set(pelta.SIGNATURES), set(declared))
        lib = pelta.load_library()
        for name, types in declared.items():
            with self.subTest(name):
                cfunc = getattr(lib.cdll, name)
                self.assertEqual(cfunc.argtypes, types)
                self.assertIs(cfunc.restype, ctypes.c_int32)

    def test_records_match_the_c_layout(self):
        # Sizes and offsets as a C compiler lays out the header's records.
        printer = os.environ.get("PELTA_RECORD_LAYOUT")
        if not printer:
            self.skipTest("PELTA_RECORD_LAYOUT names no layout printer")
        layout = dict(line.rsplit(" ", 1) for line in subprocess.run(
            [printer], check=True, capture_output=True, text=True).stdout.splitlines())
        self.assertEqual(len(pelta.RECORD_SIZES), 16)
        for name in pelta.RECORD_SIZES:
            rec = getattr(_records, name)
            self.assertEqual(ctypes.sizeof(rec), int(layout[f"{name} size"]), name)
            for field, _ in rec._fields_:
                self.assertEqual(getattr(rec, field).offset, int(layout[f"{name}.{field}"]), f"{name}.{field}")

    def test_records_meet_the_header_asserts(self):
        checked = 0
        for cond in re.findall(r"PELTA_STATIC_ASSERT\((.*?),\s*\"", TEXT, re.S):
            for rec, field, value in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", cond):
                self.assertEqual(getattr(getattr(_records, rec), field).offset, int(value), f"{rec}.{field}")
            for rec, op, value in re.findall(r"sizeof\((\w+)\) (==|>=) (\d+)", cond):
                size = ctypes.sizeof(getattr(_records, rec))
                self.assertTrue(size == int(value) if op == "==" else size >= int(value), rec)
                checked += 1
        self.assertEqual(checked, 12)  # every record the header gives a size


class WrongCalls(unittest.TestCase):
    """Each of these calls would misuse memory or be silently truncated if it reached the library."""

    @classmethod
    def setUpClass(cls):
        cls.lib = pelta.load_library()

    def test_refused_before_the_library(self):
        lib = self.lib
        u8, u16 = ctypes.c_uint8, ctypes.c_uint16
        cases = [
            # (function, arguments, error)
            ("Pelta_GRL_GetDeviceSta", (-1, u8()), TypeError),                  # u16* given a u8
            ("Pelta_GRL_GetDeviceSta", (-1, 5), TypeError),                     # an int for a pointer
            ("Pelta_GRL_GetInfo", (-1, pelta.FreqParam()), TypeError),          # the wrong record
            ("Pelta_GRL_SetRFPower", (-1, 1.5, 2), TypeError),
            ("Pelta_GRL_SetRFPower", (-1, "1", 2), TypeError),
            ("Pelta_GRL_SetRFPower", (-1, 256, 2), ValueError),                 # would be cut to 0
            ("Pelta_GRL_CloseDevice", (2**31,), ValueError),
            ("Pelta_GRL_CloseDevice", (), TypeError),
            ("Pelta_ISO_KillTag", (-1, b"\0\0\0"), TypeError),                  # password of 3 bytes
            ("Pelta_ISO_GetReadTagResp", (-1, pelta.TagRespRecord(), u8(), bytearray(10), 100), TypeError),
            ("Pelta_ISO_GetReadTagResp", (-1, pelta.TagRespRecord(), u8(), bytes(246), 100), TypeError),
            ("Pelta_ISO_WriteTag", (-1, 0, bytes(4), 3, 0, 3, bytes(4)), TypeError),  # 3 words, 2 given
            ("Pelta_ISO_SetSelectMask", (-1, 0, 17, bytes(2)), TypeError),      # 17 bits need 3 bytes
            ("Pelta_ISO_BlockWriteTag", (-1, 0, bytes(4), 3, 0, u16(4), bytes(6)), TypeError),
            ("Pelta_TEST_ReadCRLog", (-1, u16(), u8(3), (pelta.CrLogRecord * 2)()), TypeError),
            ("Pelta_TEST_Test2", (-1, 0, b"", u8(9), bytearray(8)), TypeError),
            ("Pelta_GRL_OpenDevice", (ctypes.c_int32(), 3), TypeError),
            ("Pelta_TEST_TestSensitivity", (-1, 0, 0, 100, b"file"), TypeError),
        ]
        for name, args, error in cases:
            with self.subTest(name, args=args):
                with self.assertRaises(error):
                    getattr(lib, name)(*args)

    def test_good_calls_reach_the_library(self):
        # With no link open every command fails its handle test; the arguments pass the checks.
        lib = self.lib
        u8, u16 = ctypes.c_uint8, ctypes.c_uint16
        calls = [
            ("Pelta_GRL_GetDeviceSta", (-1, u16())),
            ("Pelta_GRL_GetInfo", (-1, pelta.ReaderInfo())),
            ("Pelta_ISO_GetReadTagResp", (-1, pelta.TagRespRecord(), u8(), bytearray(246), 100)),
            ("Pelta_ISO_WriteTag", (-1, 0, bytearray(4), 3, 0, 2, (ctypes.c_uint8 * 4)())),
            ("Pelta_TEST_ReadCRLog", (-1, u16(), u8(2), (pelta.CrLogRecord * 2)())),
            ("Pelta_TEST_Test1", (-1, 0, b"")),
            ("Pelta_GRL_GetRFIcReg", (-1, None, 1)),
        ]
        for name, args in calls:
            with self.subTest(name):
                self.assertEqual(getattr(lib, name)(*args), pelta.RC_INVALID_HANDLE)


class Lookup(unittest.TestCase):
    def run_python(self, code, **env):
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              cwd=Path(__file__).resolve().parents[1], env={**os.environ, **env})

    def test_environment_variable_names_the_library(self):
        code = "import pelta; print(pelta.load_library().path)"
        good = self.run_python(code)
        self.assertEqual(good.returncode, 0, good.stderr)
        if "PELTA_LIBRARY" in os.environ:
            self.assertEqual(good.stdout.strip(), os.environ["PELTA_LIBRARY"])
        bad = self.run_python(code, PELTA_LIBRARY="/nonexistent/libpelta.so")
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("OSError", bad.stderr)
        self.assertIn("/nonexistent/libpelta.so", bad.stderr)

    @unittest.skipIf(sys.platform == "win32", "the build tree layout below is that of a POSIX build")
    def test_build_trees_next_to_the_package(self):
        # A copy of the package in a tree whose sanitizer build comes first by name: its library
        # would abort an interpreter that was not started with the sanitizer runtime.
        library = pelta.load_library().path
        with tempfile.TemporaryDirectory() as root:
            root = Path(root)
            shutil.copytree(Path(pelta.__file__).parent, root / "python" / "pelta")
            for tree, sanitized in (("asan", "ON"), ("ci", "OFF")):
                (root / "build" / tree).mkdir(parents=True)
                (root / "build" / tree / "CMakeCache.txt").write_text(f"PELTA_SANITIZE:BOOL={sanitized}\n")
                (root / "build" / tree / "libpelta.so").symlink_to(library)
            env = {k: v for k, v in os.environ.items() if k != "PELTA_LIBRARY"}
            found = subprocess.run([sys.executable, "-c", "import pelta; print(pelta.load_library().path)"],
                                   capture_output=True, text=True, cwd=root / "python", env=env)
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual(found.stdout.strip(), str(root / "build" / "ci" / "libpelta.so"))


if __name__ == "__main__":
    unittest.main()
