"""The generated low layer against the compiled header: record layouts, result names and texts,
the export table, the generator's independence from comments, and the argument checks that stop
a wrong call before it reaches the library."""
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
from pelta import _generated

SOURCE = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE))
import gen_bindings  # noqa: E402

HEADER = Path(os.environ.get("PELTA_HEADER", SOURCE.parent / "include" / "pelta.h"))
EXPORTS = SOURCE.parent / "tests" / "exports_116.txt"


def layout_printer_output():
    printer = os.environ.get("PELTA_RECORD_LAYOUT")
    if not printer:
        raise unittest.SkipTest("PELTA_RECORD_LAYOUT names no layout printer")
    return subprocess.run([printer], check=True, capture_output=True, text=True).stdout.splitlines()


class AgainstTheCompiledHeader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lines = layout_printer_output()

    def test_records_match_the_c_layout(self):
        layout = dict(line.rsplit(" ", 1) for line in self.lines if not line.startswith(("name ", "text ")))
        self.assertEqual(len(pelta.RECORDS), 16)
        for name, rec in pelta.RECORDS.items():
            self.assertEqual(ctypes.sizeof(rec), int(layout[f"{name} size"]), name)
            for field, _ in rec._fields_:
                self.assertEqual(getattr(rec, field).offset, int(layout[f"{name}.{field}"]), f"{name}.{field}")

    def test_names_and_texts_are_the_headers(self):
        # Every code from -300 to 300, mapped or not: the package says what the C functions say.
        checked = 0
        for line in self.lines:
            kind, rc, value = (line.split(" ", 2) + [""])[:3]
            if kind in ("name", "text") and int(rc) in pelta.SESSION_CODES.values():
                # The session's own code: its name and the session library's sentence.
                value = "PELTA_CANCELLED" if kind == "name" else pelta.load_session_library().cdll.pelta_result_text(int(rc))
                value = value.decode() if isinstance(value, bytes) else value
            if kind == "name":
                self.assertEqual(pelta.result_name(int(rc)), value, rc)
            elif kind == "text":
                self.assertEqual(pelta.result_text(int(rc)), value, rc)
                checked += 1
        self.assertEqual(checked, 601)


class Generation(unittest.TestCase):
    def test_every_export_is_bound(self):
        exported = set(EXPORTS.read_text().split())
        self.assertEqual(len(exported), 116)
        self.assertEqual(set(_generated.FUNCTIONS), exported)
        lib = pelta.load_library()
        self.assertEqual(set(lib.functions), exported)
        self.assertEqual(lib.cdll.Pelta_ISO_GetTagUii.argtypes,
                         [ctypes.c_int32, ctypes.POINTER(pelta.TagUiiRecord), ctypes.c_uint16])
        self.assertEqual(lib.cdll.Pelta_GRL_OpenDevice.argtypes, [ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p])

    def test_comments_do_not_matter(self):
        text = HEADER.read_text()
        base = gen_bindings.render(gen_bindings.parse(text), "1.2.3", None)
        # Comments stripped, and comments that look like declarations added everywhere.
        decoy = ('/** @brief PELTA_API Pelta_Decoy(int32_t handle); #define RC_DECOY (-1)\n'
                 ' * typedef struct D { uint8_t x; } D; case RC_OK: return "decoy"; */\n')
        bare = gen_bindings._strip_comments(text)
        noisy = text.replace("\nPELTA_API", "\n" + decoy + "PELTA_API").replace("\ntypedef", "\n" + decoy + "typedef")
        for variant in (bare, noisy):
            self.assertEqual(gen_bindings.render(gen_bindings.parse(variant), "1.2.3", None), base)

    def test_a_header_it_cannot_read_is_refused(self):
        text = HEADER.read_text()
        broken = [
            # a code without its sentence
            re.sub(r"case RC_TIMEOUT:\s*return\s*\"[^\"]*\";", "", text.split("Pelta_ResultText", 1)[1], count=1),
            text.replace("uint8_t block_b[32];", "float block_b[32];"),            # a type it cannot lay out
            text.replace("const uint8_t* password);", "const wchar_t* password);", 1),
        ]
        broken[0] = text.split("Pelta_ResultText", 1)[0] + "Pelta_ResultText" + broken[0]
        for variant in broken:
            with self.assertRaises(gen_bindings.HeaderError):
                gen_bindings.parse(variant)

    def test_version_is_the_librarys(self):
        self.assertRegex(pelta.__version__, r"^\d+\.\d+\.\d+$")
        self.assertEqual(pelta.__version__, gen_bindings.version_from_project(SOURCE.parent / "CMakeLists.txt"))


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
            ("Pelta_GRL_SetRFPower", (-1, True, 2), TypeError),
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
            ("Pelta_GRL_OpenDevice", (ctypes.c_int32(), "COM1\0"), ValueError),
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
            ("Pelta_TEST_TestSensitivity", (-1, 0, 0, 100, "capture.bin")),
            ("Pelta_GRL_GetRFIcReg", (-1, None, 1)),
        ]
        for name, args in calls:
            with self.subTest(name):
                self.assertEqual(getattr(lib, name)(*args), pelta.RC_INVALID_HANDLE)


class Lookup(unittest.TestCase):
    def run_python(self, code, cwd, env):
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=cwd, env=env)

    def test_environment_variable_names_the_library(self):
        code = "import pelta; print(pelta.load_library().path)"
        env = {**os.environ, "PELTA_LIBRARY": "/nonexistent/libpelta.so.0"}
        bad = self.run_python(code, tempfile.gettempdir(), env)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("OSError", bad.stderr)
        self.assertIn("/nonexistent/libpelta.so.0", bad.stderr)

    @unittest.skipIf(sys.platform == "win32", "the build tree layout below is that of a POSIX build")
    def test_build_trees_of_a_checkout(self):
        # The package in a checkout whose sanitizer build comes first by name: its library would
        # abort an interpreter that was not started with the sanitizer runtime.
        library = pelta.load_library().path
        with tempfile.TemporaryDirectory() as root:
            root = Path(root)
            (root / "include").mkdir()
            (root / "include" / "pelta.h").touch()
            package = root / "python" / "pelta"
            shutil.copytree(Path(pelta.__file__).parent, package, ignore=shutil.ignore_patterns("libpelta*"))
            generated = package / "_generated.py"
            generated.write_text(re.sub(r"^BUILD_LIBRARY: .*$", "BUILD_LIBRARY: Final[str | None] = None",
                                        generated.read_text(), flags=re.M))
            for tree, sanitized in (("asan", "ON"), ("ci", "OFF")):
                (root / "build" / tree).mkdir(parents=True)
                (root / "build" / tree / "CMakeCache.txt").write_text(f"PELTA_SANITIZE:BOOL={sanitized}\n")
                (root / "build" / tree / "libpelta.so.0").symlink_to(library)
            env = {k: v for k, v in os.environ.items() if k not in ("PELTA_LIBRARY", "PYTHONPATH")}
            found = self.run_python("import pelta; print(pelta.load_library().path)", root / "python", env)
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual(found.stdout.strip(), str(root / "build" / "ci" / "libpelta.so.0"))


if __name__ == "__main__":
    unittest.main()
