"""Reads the tags in the field for a few seconds with asyncio, while another task polls the
reader's status word.

    python3 async_inventory.py HOST PORT [SECONDS]
"""
import asyncio
import sys

from pelta import aio


async def main(host: str, port: int, seconds: float) -> int:
    async with await aio.Reader.open_tcp(host, port) as reader:
        print(await reader.info())
        async with reader.inventory(seconds=seconds, unique=True) as tags:
            async for tag in tags:
                print(tag.uii.hex())
        print("status word:", await reader.status())
        print("rf power:", await reader.get("rf_power"))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    sys.exit(asyncio.run(main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) if len(sys.argv) == 4 else 2.0)))
