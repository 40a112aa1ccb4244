"""The Reader against the reader emulator over loopback TCP."""
import os
import sys
import threading
import unittest
from unittest import mock

import pelta
from pelta import PeltaError, Reader

from .emulator import Emulator, needs_emulator


class EmulatorCase(unittest.TestCase):
    """A fresh emulator and an open Reader for every test."""
    EMULATOR_ARGS = ("--iso-tags", "5", "--gb-tags", "3", "--seed", "7")

    def setUp(self):
        self.sim = Emulator(*self.EMULATOR_ARGS)
        self.addCleanup(self.sim.stop)
        self.reader = Reader.open_tcp("127.0.0.1", self.sim.port, 3000)
        self.addCleanup(self.reader.close)

    def assertFails(self, code, call, *args, **kwargs):
        with self.assertRaises(PeltaError) as ctx:
            call(*args, **kwargs)
        self.assertEqual((ctx.exception.code, ctx.exception.name), (code, pelta.result_name(code)))
        return ctx.exception


@needs_emulator
class Identity(EmulatorCase):
    def test_info_and_status(self):
        info = self.reader.info()
        self.assertEqual(info.strings, ("PELTA-SIM UHF", "SIM0000001", "FW 1.0.0"))
        self.assertEqual(self.reader.status(), 0)


@needs_emulator
class Inventory(EmulatorCase):
    def test_the_population_of_both_air_interfaces(self):
        # The emulator numbers its tags in the last two UII bytes.
        for gb, count in ((False, 5), (True, 3)):
            with self.subTest(gb=gb):
                reports = list(self.reader.inventory(seconds=10, gb=gb, max_tags=count))
                uiis = {r.uii for r in reports}
                self.assertEqual(len(uiis), count)
                self.assertEqual(sorted(int.from_bytes(u[-2:], "big") for u in uiis), list(range(count)))
                self.assertTrue(all(len(r.uii) == 12 and len(r.block) == 6 and len(r.words) == 2 for r in reports))
                # The reader is free again once the iterator has ended.
                self.assertEqual(self.reader.status(), 0)

    def test_runs_for_the_time_given(self):
        reports = list(self.reader.inventory(seconds=1))
        self.assertGreater(len(reports), 5)  # the population comes round more than once
        self.assertEqual({int.from_bytes(r.uii[-2:], "big") for r in reports}, set(range(5)))

    def test_a_finite_inventory_ends_with_the_readers_report(self):
        # Parameter 2 asks the emulator for two rounds, then it reports status 0x22.
        reports = list(self.reader.inventory(seconds=10, parameter=2))
        self.assertEqual(len(reports), 10)

    def test_the_link_is_held_until_the_iterator_ends(self):
        it = self.reader.inventory(seconds=10)
        next(it)
        with self.assertRaises(RuntimeError):
            self.reader.status()
        with self.assertRaises(RuntimeError):
            next(self.reader.inventory(seconds=1))
        it.close()  # stops the inventory
        self.assertEqual(self.reader.status(), 0)

    def test_argument_errors(self):
        for kwargs, error in (({"seconds": "2"}, TypeError), ({"seconds": 0}, ValueError),
                              ({"max_tags": 0}, ValueError), ({"seconds": None}, ValueError),
                              ({"option": 256}, ValueError)):
            with self.subTest(**kwargs):
                with self.assertRaises(error):
                    self.reader.inventory(**kwargs)


@needs_emulator
class DroppedLink(EmulatorCase):
    EMULATOR_ARGS = ("--fault", "drop:cmd=0x005C,nth=3,offset=5")

    def test_a_dropped_link_raises_instead_of_ending_quietly(self):
        reports = []
        with self.assertRaises(PeltaError) as ctx:
            for report in self.reader.inventory(seconds=10):
                reports.append(report)
        self.assertEqual(len(reports), 2)
        self.assertEqual(ctx.exception.code, pelta.RC_READ_FAILED)


@needs_emulator
class TagAccess(EmulatorCase):
    def test_write_then_read_back(self):
        for gb in (False, True):
            with self.subTest(gb=gb):
                written = self.reader.write(3, 4, b"\x11\x11\xAA\xBB\x00\x01", gb=gb)
                got = self.reader.read(3, 4, 3, gb=gb)
                self.assertEqual(got.data, b"\x11\x11\xAA\xBB\x00\x01")
                self.assertEqual(got.uii, written.uii)
                self.assertEqual(len(got.uii), 12)

    def test_reader_refusals_raise_with_their_codes(self):
        r = self.reader
        cases = [
            (pelta.RC_DEVICE_STATUS_15, r.read, (3, 30, 4)),                 # past the 32 user words
            (pelta.RC_DEVICE_STATUS_16, r.write, (2, 0, b"\x00\x00")),       # the TID is permalocked
            (pelta.RC_DEVICE_STATUS_14, r.read, (3, 0, 1), {"password": b"\x00\x00\x00\x01"}),
            (pelta.RC_DEVICE_STATUS_17, r.kill, (b"\x12\x34\x56\x78",)),     # a zero kill password
        ]
        for code, call, args, *kwargs in cases:
            with self.subTest(call.__name__, code=pelta.result_name(code)):
                error = self.assertFails(code, call, *args, **(kwargs[0] if kwargs else {}))
                self.assertIn(pelta.result_name(code), str(error))

    def test_lock_and_kill(self):
        r = self.reader
        first = r.read(1, 2, 6).uii
        r.lock(4, 2)  # permalock the user memory
        self.assertFails(pelta.RC_DEVICE_STATUS_16, r.write, 3, 0, b"\x00\x00")
        r.write(0, 0, b"\x12\x34\x56\x78")  # a kill password
        killed = r.kill(b"\x12\x34\x56\x78")
        self.assertEqual(killed.uii, first)
        left = {t.uii for t in r.inventory(seconds=10, max_tags=4)}
        self.assertEqual(len(left), 4)
        self.assertNotIn(first, left)

    def test_gb_lock_takes_three_bytes(self):
        self.reader.lock(4, 1, 0, gb=True)
        with self.assertRaises(ValueError):
            self.reader.lock(4, 1, 0)

    def test_wrong_argument_types(self):
        r = self.reader
        cases = [
            (TypeError, r.read, ("3", 0, 1), {}),
            (TypeError, r.read, (3, 0, 1), {"password": "0000"}),
            (ValueError, r.read, (3, 0, 1), {"password": b"\0\0\0"}),
            (TypeError, r.write, (3, 0, [1, 2]), {}),
            (ValueError, r.write, (3, 0, b"\x01"), {}),
            (ValueError, r.write, (3, 0, bytes(248)), {}),
            (ValueError, r.read, (3, 0x10000, 1), {}),
        ]
        for error, call, args, kwargs in cases:
            with self.subTest(call.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(error):
                    call(*args, **kwargs)
        self.assertEqual(r.status(), 0)  # nothing reached the reader


@needs_emulator
class Settings(EmulatorCase):
    def test_rf_power_and_frequency_plan_round_trip(self):
        r = self.reader
        r.set_rf_power(0x14, 0x1A)
        self.assertEqual(r.get_rf_power(), (0x14, 0x1A))
        plan = pelta.FrequencyPlan(lead=2, first=920, second=250, third=16, trail=1)
        r.set_frequency(plan)
        self.assertEqual(r.get_frequency(), plan)
        with self.assertRaises(ValueError):
            r.set_frequency(pelta.FrequencyPlan(2, 70000, 250, 16, 1))
        with self.assertRaises(TypeError):
            r.set_frequency((2, 920, 250, 16, 1))


@needs_emulator
class ReaderStatus(EmulatorCase):
    EMULATOR_ARGS = ("--fault", "status:cmd=0x0002,value=0x15,count=1",
                     "--fault", "status:cmd=0x0002,value=0x33,nth=2,count=1")

    def test_mapped_and_unknown_statuses(self):
        self.assertFails(pelta.RC_DEVICE_STATUS_15, self.reader.status)
        error = self.assertFails(0x33, self.reader.status)
        self.assertEqual(error.function, "Pelta_GRL_GetDeviceSta")
        self.assertEqual(self.reader.status(), 0)


@needs_emulator
class LinkRules(unittest.TestCase):
    def setUp(self):
        self.sim = Emulator()
        self.addCleanup(self.sim.stop)

    def test_one_link_per_process(self):
        with Reader.open_tcp("127.0.0.1", self.sim.port) as reader:
            with self.assertRaises(RuntimeError):
                Reader.open_tcp("127.0.0.1", self.sim.port)
            self.assertFalse(reader.closed)
        self.assertTrue(reader.closed)
        # The closed Reader never passes its old handle on, which the next link may reuse.
        with Reader.open_tcp("127.0.0.1", self.sim.port) as again:
            self.assertEqual(again.status(), 0)
            with self.assertRaises(PeltaError) as ctx:
                reader.status()
            self.assertEqual(ctx.exception.code, pelta.RC_INVALID_HANDLE)
        reader.close()  # a second close does nothing

    def test_overlapping_calls_are_refused(self):
        with Reader.open_tcp("127.0.0.1", self.sim.port) as reader:
            started, release = threading.Event(), threading.Event()
            real = reader.library.Pelta_GRL_GetDeviceSta

            class Slow:
                def __call__(self, *args):
                    started.set()
                    release.wait(10)
                    return real(*args)

            reader._lib = type("Lib", (), {"Pelta_GRL_GetDeviceSta": Slow(),
                                           "Pelta_GRL_CloseDevice": reader.library.Pelta_GRL_CloseDevice})()
            results = []
            worker = threading.Thread(target=lambda: results.append(reader.status()))
            worker.start()
            started.wait(10)
            with self.assertRaises(RuntimeError):
                reader.status()
            release.set()
            worker.join(10)
            self.assertEqual(results, [0])

    @unittest.skipIf(sys.platform == "win32", "a pty stands in for the serial port on POSIX systems")
    def test_serial_link(self):
        sim = Emulator(pty=True)
        self.addCleanup(sim.stop)
        with mock.patch.dict(os.environ, {"PELTA_COM9": sim.pty}):
            with Reader.open_serial("COM9") as reader:
                self.assertEqual(reader.info().strings[0], "PELTA-SIM UHF")
                self.assertEqual(len({t.uii for t in reader.inventory(seconds=10, max_tags=4)}), 4)

    def test_open_failures(self):
        port = self.sim.port
        self.sim.stop()  # nothing listens there any more
        with self.assertRaises(PeltaError) as ctx:
            Reader.open_tcp("127.0.0.1", port, 1000)
        self.assertEqual((ctx.exception.code, ctx.exception.function),
                         (pelta.RC_SYSTEM_ERROR, "Pelta_GRL_OpenNetConnection"))
        for args, error in ((("localhost", port), ValueError), (("127.0.0.1", 0), ValueError),
                            ((b"127.0.0.1", port), TypeError)):
            with self.subTest(args=args):
                with self.assertRaises(error):
                    Reader.open_tcp(*args)
        with self.assertRaises(PeltaError) as ctx:
            Reader.open_serial("COM-2")  # not a port name the library maps to a device
        self.assertEqual(ctx.exception.code, pelta.RC_OPEN_FAILED)


if __name__ == "__main__":
    unittest.main()
