"""Sends a firmware image to a reader, with a progress line.

    python3 firmware.py HOST PORT IMAGE
"""
import sys

import pelta


def show(sent: int, blocks: int) -> None:
    print(f"\r{sent}/{blocks} blocks", end="", flush=True)


def main(host: str, port: int, image: str) -> int:
    with pelta.Reader.open_tcp(host, port) as reader:
        result = reader.update_firmware(image, progress=show)
    print(f"\nthe reader reports {result:#04x}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]))
