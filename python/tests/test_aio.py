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
