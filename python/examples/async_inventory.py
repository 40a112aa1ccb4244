"""Reads the tags in the field for a few seconds with asyncio, while another task polls the
reader's status word.

    python3 async_inventory.py HOST PORT [SECONDS]
"""
import asyncio
import sys

from pelta import PeltaError, aio


def tcp_port(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise SystemExit(f"error: {text!r} is not a TCP port (1 to 65535)")
    return int(text)


async def main(host: str, port: int, seconds: float) -> int:
    try:
        reader = await aio.Reader.open_tcp(host, port)
    except PeltaError as e:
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


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    sys.exit(asyncio.run(main(sys.argv[1], tcp_port(sys.argv[2]), float(sys.argv[3]) if len(sys.argv) == 4 else 2.0)))
