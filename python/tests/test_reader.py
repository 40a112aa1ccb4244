"""The Reader against the reader emulator, over loopback TCP and a pty."""
import os
import sys
import tempfile
import threading
import time
import unittest

import pelta
from pelta import Air, Bank, LinkError, PeltaTimeout, Reader, ReaderStatusError, TagError

from emulator import Emulator, needs_emulator

POSIX = sys.platform != "win32"


class EmulatorCase(unittest.TestCase):
    """A fresh emulator and an open Reader for every test (over a pty with PTY = True)."""
    EMULATOR_ARGS = ("--iso-tags", "5", "--gb-tags", "3", "--seed", "7")
    PTY = False

    def setUp(self):
        self.sim = Emulator(*self.EMULATOR_ARGS, pty=self.PTY)
        self.addCleanup(self.sim.stop)
        self.reader = Reader.open(f"serial:{self.sim.pty}" if self.PTY else f"tcp://127.0.0.1:{self.sim.port}")
        self.addCleanup(self.reader.close)

    def assertRaisesCode(self, error, code, call, *args, **kwargs):
        with self.assertRaises(error) as ctx:
            call(*args, **kwargs)
        e = ctx.exception
        self.assertEqual((e.code, e.name, e.text), (code, pelta.result_name(code), pelta.result_text(code)))
        self.assertIn(e.text, str(e))
        return e


@needs_emulator
class Identity(EmulatorCase):
    def test_info_is_text_without_padding(self):
        info = self.reader.info()
        self.assertEqual(info.strings, ("PELTA-SIM UHF", "SIM0000001", "FW 1.0.0"))
        self.assertEqual(repr(info), "ReaderIdentity(block_a='PELTA-SIM UHF', block_b='SIM0000001', tail='FW 1.0.0')")
        self.assertEqual(len(info.raw), 254)
        self.assertEqual(self.reader.status(), 0)


@needs_emulator
class Inventory(EmulatorCase):
    def test_the_population_of_both_air_interfaces(self):
        # The emulator numbers its tags in the last two UII bytes.
        for air, count in ((Air.ISO, 5), (Air.GB, 3)):
            with self.subTest(air=air):
                reports = list(self.reader.inventory(seconds=10, air=air, max_tags=count))
                uiis = {r.uii for r in reports}
                self.assertEqual(sorted(int.from_bytes(u[-2:], "big") for u in uiis), list(range(count)))
                self.assertTrue(all(len(r.uii) == 12 and len(r.block) == 6 for r in reports))
                self.assertEqual(self.reader.status(), 0)  # the reader is free again

    def test_unique_and_seconds(self):
        every = list(self.reader.inventory(seconds=1))
        self.assertGreater(len(every), 5)  # the population comes round more than once
        once = list(self.reader.inventory(seconds=1, unique=True))
        self.assertEqual(len(once), 5)
        self.assertEqual({r.uii for r in once}, {r.uii for r in every})

    def test_a_finite_inventory_ends_with_the_readers_report(self):
        # Parameter 2 asks the emulator for two rounds, then it reports status 0x22.
        self.assertEqual(len(list(self.reader.inventory(parameter=2))), 10)

    def test_endless_until_break_then_the_link_is_free(self):
        for n, _ in enumerate(self.reader.inventory()):
            if n == 40:  # more than the emulator's five tags: nothing ends it but the break
                break
        self.assertEqual(self.reader.status(), 0)
        self.assertEqual(self.reader.read(1, 2, 6)[-2:], b"\x00\x00")

    def test_the_link_is_held_until_the_inventory_ends(self):
        tags = self.reader.inventory()
        next(tags)
        for call in (self.reader.status, lambda: self.reader.inventory()):
            with self.assertRaises(RuntimeError):
                call()
        tags.close()
        self.assertFalse(tags.running)
        self.assertEqual(list(tags), [])
        self.assertEqual(self.reader.status(), 0)

    def test_closing_the_reader_stops_the_inventory(self):
        with self.reader as reader:
            tags = reader.inventory()
            next(tags)
        self.assertFalse(tags.running)
        self.assertTrue(reader.closed)

    def test_argument_errors(self):
        for kwargs, error in (({"seconds": "2"}, TypeError), ({"seconds": 0}, ValueError),
                              ({"max_tags": 0}, ValueError), ({"air": "UHF"}, TypeError),
                              ({"unique": 1}, TypeError), ({"option": 256}, ValueError)):
            with self.subTest(**kwargs):
                with self.assertRaises(error):
                    self.reader.inventory(**kwargs)
        self.assertEqual(self.reader.status(), 0)


@needs_emulator
@unittest.skipUnless(POSIX, "a pty stands in for the serial port on POSIX systems")
class InventoryOverSerial(EmulatorCase):
    PTY = True

    def test_break_stops_the_readers_inventory(self):
        # After the break the reader sends no more reports: a collector call through the library
        # waits out its limit. (Over a pty the library honours short limits.)
        for n, _ in enumerate(self.reader.inventory()):
            if n == 8:
                break
        rec = pelta.TagUiiRecord()
        lib = self.reader.library
        self.assertEqual(lib.Pelta_ISO_GetTagUii(self.reader.handle, rec, 300), pelta.RC_TIMEOUT)
        self.assertEqual(len({t.uii for t in self.reader.inventory(max_tags=4)}), 4)

    def test_device_path_opens_as_it_stands(self):
        # No PELTA_COMn variable: the session opens the path itself.
        self.assertEqual(self.reader.link, f"serial:{self.sim.pty}")
        self.assertEqual([k for k, v in os.environ.items() if v == self.sim.pty], [])
        self.assertEqual(self.reader.info().strings[0], "PELTA-SIM UHF")
        self.reader.close()
        with Reader.open_serial(self.sim.pty) as again:
            self.assertEqual(again.status(), 0)


@needs_emulator
class TagAccess(EmulatorCase):
    def test_write_then_read_back(self):
        for air in Air:
            with self.subTest(air=air):
                written = self.reader.write(pelta.MemoryBank.USER, 4, b"\x11\x11\xAA\xBB\x00\x01", air=air)
                self.assertEqual(self.reader.read(3, 4, 3, air=air), b"\x11\x11\xAA\xBB\x00\x01")
                got = self.reader.read_tag(3, 4, 1, air=air)
                self.assertEqual((got.uii, got.data), (written.uii, b"\x11\x11"))
                self.assertIn(got.uii.hex(), repr(got))

    def test_tag_refusals_raise_tag_error(self):
        r = self.reader
        cases = [
            # (call, arguments, keywords, code, status)
            (r.read, (3, 30, 4), {}, pelta.RC_DEVICE_STATUS_15, 0x15),                 # past the 32 user words
            (r.write, (2, 0, b"\x00\x00"), {}, pelta.RC_DEVICE_STATUS_16, 0x16),       # the TID is permalocked
            (r.read, (3, 0, 1), {"password": b"\x00\x00\x00\x01"}, pelta.RC_DEVICE_STATUS_14, 0x14),
            (r.kill, (b"\x12\x34\x56\x78",), {}, pelta.RC_DEVICE_STATUS_17, 0x17),     # a zero kill password
        ]
        for call, args, kwargs, code, status in cases:
            with self.subTest(call.__name__, code=pelta.result_name(code)):
                e = self.assertRaisesCode(TagError, code, call, *args, **kwargs)
                self.assertEqual((e.status, e.tag_error), (status, None))

    def test_tag_error_byte_of_a_block_write(self):
        e = self.assertRaisesCode(TagError, pelta.RC_TAG_MEMORY_OVERRUN, self.reader.block_write, 3, 31, bytes(4))
        self.assertEqual((e.tag_error, e.function), (0x03, "Pelta_ISO_BlockWriteTag"))
        self.assertEqual(self.reader.block_write(3, 0, b"\x01\x02\x03\x04"), 2)
        self.assertEqual(self.reader.read(3, 0, 2), b"\x01\x02\x03\x04")

    def test_lock_and_kill(self):
        r = self.reader
        first = r.read_tag(1, 2, 6).uii
        r.lock(4, 2)  # permalock the user memory
        self.assertRaisesCode(TagError, pelta.RC_DEVICE_STATUS_16, r.write, 3, 0, b"\x00\x00")
        r.write(0, 0, b"\x12\x34\x56\x78")  # a kill password
        self.assertEqual(r.kill(b"\x12\x34\x56\x78").uii, first)
        left = {t.uii for t in r.inventory(max_tags=4)}
        self.assertEqual(len(left), 4)
        self.assertNotIn(first, left)

    def test_wrong_arguments_send_nothing(self):
        r = self.reader
        cases = [
            (TypeError, r.read, ("3", 0, 1), {}),
            (TypeError, r.read, (3, 0, 1), {"password": "0000"}),
            (ValueError, r.read, (3, 0, 1), {"password": b"\0\0\0"}),
            (ValueError, r.read, (3, 0, 0), {}),
            (ValueError, r.read, (3, 0x10000, 1), {}),
            (ValueError, r.read, (3, 0, 1), {"timeout": 0}),
            (TypeError, r.write, (3, 0, [1, 2]), {}),
            (ValueError, r.write, (3, 0, b"\x01"), {}),
            (ValueError, r.write, (3, 0, bytes(248)), {}),
            (ValueError, r.lock, (4, 1, 0), {}),            # three lock bytes are GB's
            (TypeError, r.write, (3, 0, b"\0\0"), {"air": None}),
        ]
        for error, call, args, kwargs in cases:
            with self.subTest(call.__name__, args=args, kwargs=kwargs):
                with self.assertRaises(error):
                    call(*args, **kwargs)
        self.assertEqual(r.status(), 0)


@needs_emulator
class Select(EmulatorCase):
    """One tag among several, by its UII, under both air interfaces."""

    def rule(self, air):
        rec = pelta.IsoSelectParam() if air is Air.ISO else pelta.GbSortParam()
        get = self.reader.library.Pelta_ISO_GetSelectPRM if air is Air.ISO else self.reader.library.Pelta_GB_GetSortPRM
        self.assertEqual(get(self.reader.handle, rec), pelta.RC_OK)
        return bytes(rec)

    def test_access_reaches_the_selected_tag_alone(self):
        r = self.reader
        for air, count in ((Air.ISO, 5), (Air.GB, 3)):
            with self.subTest(air=air):
                uiis = sorted({t.uii for t in r.inventory(air=air, max_tags=count)}, key=lambda u: u[-2:])
                before = self.rule(air)
                first = r.read_tag(Bank.USER, 0, 1, air=air).uii   # the tag that answers with no select
                chosen = next(u for u in reversed(uiis) if u != first)
                with r.select(chosen.hex(), air=air) as tag:
                    self.assertEqual(tag.write(Bank.USER, 0, b"\xca\xfe").uii, chosen)
                    got = tag.read_tag(Bank.USER, 0, 1)
                    self.assertEqual((got.uii, got.data), (chosen, b"\xca\xfe"))
                    self.assertIn(chosen.hex(), repr(tag))
                self.assertEqual(self.rule(air), before)  # the rule in force before is back
                for uii in uiis:
                    with r.select(uii, air=air) as tag:
                        self.assertEqual(tag.read(Bank.USER, 0, 1) == b"\xca\xfe", uii == chosen, uii.hex())

    def test_lock_and_kill_one_tag(self):
        r = self.reader
        uiis = sorted({t.uii for t in r.inventory(max_tags=5)})
        victim = uiis[3]
        tag = r.select(victim)
        tag.write(Bank.RESERVED, 0, b"\x12\x34\x56\x78")
        self.assertEqual(tag.kill(b"\x12\x34\x56\x78").uii, victim)
        again = r.select(uiis[1])      # closes the first selection
        self.assertFalse(tag.active)
        again.lock(4, 2)               # permalock the user memory of this tag only
        with self.assertRaises(TagError):
            again.write(Bank.USER, 0, b"\x00\x00")
        r.close()                      # closing the Reader puts the rule back
        self.assertFalse(again.active)
        with Reader.open(f"tcp://127.0.0.1:{self.sim.port}") as reader:
            self.assertEqual({t.uii for t in reader.inventory(max_tags=4)}, set(uiis) - {victim})
            reader.write(Bank.USER, 0, b"\x00\x01")   # some other tag: unlocked

    def test_no_such_tag_and_wrong_arguments(self):
        r = self.reader
        with r.select("00112233445566778899aabb") as tag:
            with self.assertRaises(TagError) as ctx:
                tag.read(Bank.USER, 0, 1)
            self.assertEqual(ctx.exception.status, 0x12)  # no tag answered
        for uii, error in (("beefy", ValueError), (b"", ValueError), (bytes(32), ValueError), (12, TypeError)):
            with self.subTest(uii=uii):
                with self.assertRaises(error):
                    r.select(uii)
        for call in (lambda t: t.erase(Bank.USER, 0, 1), lambda t: t.read(Bank.USER, 0, 0)):
            with r.select(b"\x01\x02") as tag:
                with self.assertRaises(ValueError):
                    call(tag)
        self.assertEqual(r.status(), 0)


@needs_emulator
class Settings(EmulatorCase):
    def test_round_trips(self):
        r = self.reader
        plan = pelta.FrequencyPlan(lead=2, first=920, second=250, third=16, trail=1)
        net = pelta.NetworkSettings(*map(__import__("ipaddress").IPv4Address, ("127.0.0.7", "255.0.0.0", "127.0.0.1")),
                                    4001)
        values = [("rf_power", (0x14, 0x1A)), ("frequency", plan), ("modulation", 2), ("rfid_type", 1),
                  ("duty_cycle", (3, 70000)), ("sleep_time", 500), ("network", net)]
        for name, value in values:
            with self.subTest(name):
                setattr(r, name, value)
                self.assertEqual(getattr(r, name), value)
        self.assertIsInstance(r.rf_power, pelta.RfPower)

    def test_bad_values(self):
        r = self.reader
        for name, value, error in (("frequency", pelta.FrequencyPlan(2, 70000, 250, 16, 1), ValueError),
                                   ("frequency", (2, 920, 250, 16, 1), TypeError),
                                   ("rf_power", (256, 0), ValueError), ("rf_power", 20, TypeError),
                                   ("sleep_time", "5", TypeError)):
            with self.subTest(name, value=value):
                with self.assertRaises(error):
                    setattr(r, name, value)


@needs_emulator
class Firmware(unittest.TestCase):
    """Each block format against an emulator that takes it, NAKs included; a reader that takes
    another format fails the update with a sentence that names the format."""

    def update(self, sim_args, image, **kwargs):
        sim = Emulator(*sim_args)
        self.addCleanup(sim.stop)
        steps = []
        with Reader.open(f"tcp://127.0.0.1:{sim.port}") as reader:
            result = reader.update_firmware(image, lambda *a: steps.append(a), **kwargs)
            self.assertEqual(reader.status(), 0)
        return result, steps

    def test_each_format(self):
        cases = [
            # (emulator options, keywords, image, progress seen)
            # The emulator checks each XMODEM-1K packet: its number, the complement and the CRC.
            (("--nak", "2"), {}, bytes(range(256)) * 9, [(1, 3), (2, 3), (3, 3)]),
            (("--update-format", "xmodem-1k"), {"format": "xmodem-1k"}, bytes(1024), [(1, 1)]),
            (("--update-format", "raw"), {"format": "raw"}, bytes(129), [(1, 2), (2, 2)]),
            (("--update-format", "raw:64", "--nak", "2"), {"format": "raw:64"}, bytes(range(200)),
             [(1, 4), (2, 4), (3, 4), (4, 4)]),
        ]
        for sim_args, kwargs, image, progress in cases:
            with self.subTest(**kwargs):
                self.assertEqual(self.update(sim_args, image, **kwargs), (0, progress))
        with tempfile.NamedTemporaryFile(suffix=".bin") as f:
            f.write(bytes(64))
            f.flush()
            self.assertEqual(self.update(("--update-format", "raw:64"), f.name, format="raw:64"), (0, [(1, 1)]))

    def test_a_reader_that_takes_another_format(self):
        # Each reader waits for more bytes than a block of the other format holds, so the first
        # block is never answered. (A reader of smaller raw blocks would answer some bytes of a
        # packet and not others, and whether the update then fails depends on timing.)
        for sim_args, kwargs, sent in ((("--update-format", "raw:2048"), {}, "xmodem-1k"),
                                       ((), {"format": "raw:1024"}, "raw:1024")):
            with self.subTest(sent=sent):
                with self.assertRaises(pelta.PeltaError) as ctx:
                    self.update(sim_args, bytes(3000), timeout=1.0, **kwargs)
                self.assertIn(f"another block format than {sent}", str(ctx.exception))

    def test_a_final_report_with_a_value_is_a_failure(self):
        # The reader ends a failed install with a non-zero value: no firmware, and nothing to abort.
        sim = Emulator("--update-result", "7")
        self.addCleanup(sim.stop)
        with Reader.open(f"tcp://127.0.0.1:{sim.port}") as reader:
            with self.assertRaises(ReaderStatusError) as ctx:
                reader.update_firmware(bytes(1024))
            self.assertEqual(ctx.exception.status, 7)
            self.assertIn("not installed", str(ctx.exception))
            self.assertEqual(reader.status(), 0)

    def test_wrong_arguments(self):
        sim = Emulator()
        self.addCleanup(sim.stop)
        with Reader.open(f"tcp://127.0.0.1:{sim.port}") as reader:
            for image, kwargs, error in ((b"", {}, ValueError), (123, {}, TypeError),
                                         (b"x", {"format": "xmodem"}, ValueError),
                                         (b"x", {"format": "raw:0"}, ValueError),
                                         (b"x", {"format": "raw:65536"}, ValueError),
                                         (b"x", {"format": 128}, TypeError),
                                         (bytes(0x10000), {"format": "raw:1"}, ValueError)):
                with self.subTest(format=kwargs.get("format"), size=len(image) if isinstance(image, bytes) else None):
                    with self.assertRaises(error):
                        reader.update_firmware(image, **kwargs)
            self.assertEqual(reader.status(), 0)


class BlockFormats(unittest.TestCase):
    def test_the_blocks_on_the_wire(self):
        from pelta.firmware import block_format, crc16_xmodem
        self.assertEqual(crc16_xmodem(b"123456789"), 0x31C3)  # the CRC's check value
        packets = list(block_format("xmodem-1k").blocks(bytes(range(256)) * 4 + b"\x01"))
        self.assertEqual([len(p) for p in packets], [1029, 1029])
        self.assertEqual(packets[0][:3], b"\x02\x01\xfe")
        self.assertEqual(packets[1][:4] + packets[1][4:1027].rstrip(b"\x1a"), b"\x02\x02\xfd\x01")
        self.assertEqual(packets[1][1027:], crc16_xmodem(packets[1][3:1027]).to_bytes(2, "big"))
        self.assertEqual(list(block_format("raw:3").blocks(b"abcd")), [b"abc", b"d\xff\xff"])
        self.assertEqual([f.name for f in map(block_format, ("xmodem-1k", "raw", "raw:7"))],
                         ["xmodem-1k", "raw:128", "raw:7"])
        numbers = [p[1] for p in block_format("xmodem-1k").blocks(bytes(1024 * 257))]
        self.assertEqual(numbers[254:], [255, 0, 1])  # packet numbers wrap modulo 256


@needs_emulator
class ReaderStatus(EmulatorCase):
    EMULATOR_ARGS = ("--fault", "status:cmd=0x0002,value=0x15,count=1",
                     "--fault", "status:cmd=0x0002,value=0x33,nth=2,count=1")

    def test_mapped_and_unknown_statuses(self):
        e = self.assertRaisesCode(ReaderStatusError, pelta.RC_DEVICE_STATUS_15, self.reader.status)
        self.assertEqual((e.status, e.function), (0x15, "Pelta_GRL_GetDeviceSta"))
        e = self.assertRaisesCode(ReaderStatusError, 0x33, self.reader.status)
        self.assertEqual(e.status, 0x33)
        self.assertEqual(self.reader.status(), 0)


@needs_emulator
class DroppedLink(EmulatorCase):
    EMULATOR_ARGS = ("--fault", "drop:cmd=0x005C,nth=3,offset=5")

    def test_a_dropped_link_raises_link_error(self):
        reports = []
        with self.assertRaises(LinkError) as ctx:
            for report in self.reader.inventory():
                reports.append(report)
        self.assertEqual(len(reports), 2)
        self.assertIsInstance(ctx.exception, ConnectionError)
        self.assertEqual(ctx.exception.code, pelta.RC_READ_FAILED)


@needs_emulator
class ReaderTaken(EmulatorCase):
    def test_a_second_client_is_told_to_look_for_the_first(self):
        # The emulator serves one client at a time and closes a second connection at once.
        self.assertEqual(self.reader.status(), 0)
        with Reader.open(f"tcp://127.0.0.1:{self.sim.port}") as second:
            with self.assertRaises(LinkError) as ctx:
                second.status()
        e = ctx.exception
        self.assertIn(e.code, (pelta.RC_READ_FAILED, pelta.RC_CONNECTION_RESET))
        self.assertIn("check that no other program is connected to it", e.detail)
        self.assertIn(e.detail, str(e))
        self.assertEqual(self.reader.status(), 0)  # the first client is still served


@needs_emulator
@unittest.skipUnless(POSIX, "a pty stands in for the serial port on POSIX systems")
class Timeout(EmulatorCase):
    EMULATOR_ARGS = ("--fault", "delay:cmd=0x005E,value=1500")
    PTY = True

    def test_a_late_reply_is_a_timeout(self):
        e = self.assertRaisesCode(PeltaTimeout, pelta.RC_TIMEOUT, self.reader.read, 3, 0, 1, timeout=0.3)
        self.assertIsInstance(e, TimeoutError)


@needs_emulator
class Links(unittest.TestCase):
    def setUp(self):
        self.sim = Emulator()
        self.addCleanup(self.sim.stop)

    def test_two_readers_at_once_each_sees_its_own_tags(self):
        other = Emulator("--seed", "99")
        self.addCleanup(other.stop)
        alone = {}
        for sim in (self.sim, other):
            with Reader.open_tcp("127.0.0.1", sim.port) as reader:
                alone[sim.port] = {t.uii for t in reader.inventory(seconds=0.5)}
        self.assertTrue(alone[self.sim.port] and alone[other.port])
        self.assertFalse(alone[self.sim.port] & alone[other.port])
        with Reader.open_tcp("localhost", self.sim.port) as first, Reader.open_tcp("127.0.0.1", other.port) as second:
            seen, errors = {}, []

            def run(reader, port):
                try:
                    seen[port] = {t.uii for t in reader.inventory(seconds=1)}
                except Exception as e:  # noqa: BLE001
                    errors.append(e)
            threads = [threading.Thread(target=run, args=pair) for pair in ((first, self.sim.port), (second, other.port))]
            for t in threads:
                t.start()
            for t in threads:
                t.join(30)
            self.assertEqual((errors, seen), ([], alone))
            first.close()
            self.assertEqual(second.status(), 0)  # closing one leaves the other open
            with self.assertRaises(LinkError) as ctx:
                first.status()
            self.assertEqual(ctx.exception.code, pelta.RC_INVALID_HANDLE)
        first.close()  # a second close does nothing

    def test_cancel_from_another_thread_ends_a_waiting_call(self):
        quiet = Emulator("--iso-tags", "0", "--gb-tags", "0")
        self.addCleanup(quiet.stop)
        with Reader.open_tcp("127.0.0.1", quiet.port) as reader:
            inv = reader.inventory()  # no tag ever answers: each step waits
            timer = threading.Timer(0.3, reader.cancel)
            timer.start()
            start = time.monotonic()
            with self.assertRaises(pelta.Cancelled) as ctx:
                next(inv)
            waited = time.monotonic() - start
            timer.join()
            self.assertEqual(ctx.exception.code, pelta.PELTA_CANCELLED)
            self.assertLess(waited, 0.3 + 0.2)
            self.assertFalse(inv.running)
            self.assertEqual(reader.status(), 0)  # the Reader works for the next call

    def test_calls_from_threads_are_serialised(self):
        with Reader.open_tcp("127.0.0.1", self.sim.port) as reader:
            results, errors = [], []

            def work():
                try:
                    for _ in range(20):
                        results.append((reader.status(), reader.read(3, 0, 2)))
                except Exception as e:  # noqa: BLE001
                    errors.append(e)

            threads = [threading.Thread(target=work) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(60)
            self.assertEqual(errors, [])
            self.assertEqual(len(results), 80)
            self.assertEqual(len(set(results)), 1)

    def test_open_failures_are_link_errors(self):
        port = self.sim.port
        self.sim.stop()  # nothing listens there any more
        cases = [
            (lambda: Reader.open_tcp("127.0.0.1", port, 1.0), pelta.RC_SYSTEM_ERROR, "pelta_session_open",
             f"tcp://127.0.0.1:{port}: Connection refused"),
            (lambda: Reader.open_tcp("no-such-host.invalid", port), pelta.RC_SYSTEM_ERROR, "pelta_session_open",
             "no-such-host.invalid"),
        ]
        if POSIX:
            cases.append((lambda: Reader.open_serial("/nonexistent/ttyUSB9"), pelta.RC_OPEN_FAILED,
                          "pelta_session_open", "(serial:/nonexistent/ttyUSB9: No such file or directory)"))
        for call, code, function, reason in cases:
            with self.subTest(reason):
                with self.assertRaises(LinkError) as ctx:
                    call()
                self.assertIsInstance(ctx.exception, ConnectionError)
                self.assertEqual((ctx.exception.code, ctx.exception.function), (code, function))
                self.assertIn(reason, str(ctx.exception))
        for call, error in ((lambda: Reader.open_tcp("127.0.0.1", 0), ValueError),
                            (lambda: Reader.open_tcp(b"127.0.0.1", 1), TypeError),
                            (lambda: Reader.open_serial("ttyS0"), ValueError),
                            (lambda: Reader.open_serial("COM0"), ValueError)):
            with self.assertRaises(error):
                call()


if __name__ == "__main__":
    unittest.main()
