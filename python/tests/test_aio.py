"""The asyncio facade against the emulator."""
import asyncio
import unittest

import pelta
from pelta import aio

from emulator import Emulator, needs_emulator


@needs_emulator
class Facade(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        self.sim = Emulator("--iso-tags", "4")
        self.addCleanup(self.sim.stop)

    async def test_calls_inventory_and_errors(self):
        async with await aio.Reader.open_tcp("127.0.0.1", self.sim.port) as reader:
            self.assertEqual((await reader.info()).block_a, "PELTA-SIM UHF")
            # Calls made at once from several tasks run one after another in worker threads.
            results = await asyncio.gather(reader.status(), reader.read(3, 0, 2), reader.get("rf_power"),
                                           reader.status())
            self.assertEqual((results[0], len(results[1]), results[3]), (0, 4, 0))
            await reader.set("rf_power", (10, 12))
            self.assertEqual(await reader.get("rf_power"), (10, 12))
            async with reader.inventory(unique=True, max_tags=4) as tags:
                self.assertEqual(len({tag.uii async for tag in tags}), 4)
            seen = []
            async for tag in reader.inventory():  # endless: only the break ends it
                seen.append(tag.uii)
                if len(seen) == 12:
                    break
            self.assertEqual(len(set(seen)), 4)
            self.assertEqual(await reader.status(), 0)
            with self.assertRaises(pelta.TagError):
                await reader.read(3, 40, 2)
            with self.assertRaises(ValueError):
                await reader.get("colour")
        self.assertTrue(reader.closed)

    async def test_one_tag_by_its_uii(self):
        async with await aio.Reader.open(f"tcp://127.0.0.1:{self.sim.port}") as reader:
            async with reader.inventory(unique=True, max_tags=4) as tags:
                uiis = sorted([tag.uii async for tag in tags])
            async with await reader.select(uiis[2]) as tag:
                self.assertEqual((await tag.write(pelta.Bank.USER, 0, b"\x0a\x0b")).uii, uiis[2])
                self.assertEqual(await tag.read(pelta.Bank.USER, 0, 1), b"\x0a\x0b")
            for uii in uiis:
                async with await reader.select(uii) as tag:
                    self.assertEqual(await tag.read(pelta.Bank.USER, 0, 1) == b"\x0a\x0b", uii == uiis[2])

    async def test_gather_runs_the_inventories_of_two_readers_together(self):
        other = Emulator("--iso-tags", "4", "--seed", "99")
        self.addCleanup(other.stop)
        loop = asyncio.get_running_loop()

        async def inventory(port):
            async with await aio.Reader.open(f"tcp://127.0.0.1:{port}") as reader:
                uiis, first = set(), None
                async for tag in reader.inventory(seconds=1):
                    first = first or loop.time()
                    uiis.add(tag.uii)
                return uiis, first, loop.time()

        (mine, first_a, end_a), (theirs, first_b, end_b) = await asyncio.gather(
            inventory(self.sim.port), inventory(other.port))
        self.assertEqual((len(mine), len(theirs)), (4, 4))
        self.assertFalse(mine & theirs)  # each sees only its own emulator's tags
        self.assertLess(max(first_a, first_b), min(end_a, end_b))  # at the same time, not in turn

    async def test_a_cancelled_task_cancels_the_readers_wait(self):
        quiet = Emulator("--iso-tags", "0", "--gb-tags", "0")
        self.addCleanup(quiet.stop)
        async with await aio.Reader.open_tcp("127.0.0.1", quiet.port) as reader:
            async def first_tag():
                async for tag in reader.inventory():
                    return tag
            task = asyncio.create_task(first_tag())
            await asyncio.sleep(0.3)
            task.cancel()
            with self.assertRaises(asyncio.CancelledError):
                await asyncio.wait_for(task, 2)
            self.assertEqual(await reader.status(), 0)

    async def test_the_event_loop_runs_while_the_reader_works(self):
        ticks = 0

        async def tick():
            nonlocal ticks
            while True:
                await asyncio.sleep(0.01)
                ticks += 1

        ticker = asyncio.create_task(tick())
        async with await aio.Reader.open_tcp("127.0.0.1", self.sim.port) as reader:
            async with reader.inventory(seconds=0.5) as tags:
                count = len([tag async for tag in tags])
        ticker.cancel()
        self.assertGreater(count, 4)
        self.assertGreater(ticks, 10)


if __name__ == "__main__":
    unittest.main()
