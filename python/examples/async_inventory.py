"""Reads the tags in the field for a few seconds with asyncio, while another task polls the
reader's status word.

    python3 async_inventory.py LINK [SECONDS]     LINK as tcp://HOST[:PORT] or serial:DEVICE
"""
import asyncio
import sys

from pelta import PeltaError, aio


async def main(link: str, seconds: float) -> int:
    try:
        reader = await aio.Reader.open(link)
    except (PeltaError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    async with reader:
        print(await reader.info())
        async with reader.inventory(seconds=seconds, unique=True) as tags:
            async for tag in tags:
                print(tag.uii.hex())
        print("status word:", await reader.status())
        print("rf power:", await reader.get("rf_power"))
    return 0


def seconds_of(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0:
        raise SystemExit(f"error: {text!r} is not a number of seconds above 0")
    return value


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    sys.exit(asyncio.run(main(sys.argv[1], seconds_of(sys.argv[2]) if len(sys.argv) == 3 else 2.0)))
