"""Sends a firmware image to a reader, with a progress line.

    python3 firmware.py LINK IMAGE [FORMAT]

LINK is tcp://HOST[:PORT] or serial:DEVICE. FORMAT is the block format that the reader's firmware
takes: xmodem-1k (the default) or raw:N (raw blocks of N bytes; raw alone is raw:128).
"""
import sys

import pelta


def show(sent: int, blocks: int) -> None:
    print(f"\r{sent}/{blocks} blocks", end="", file=sys.stderr, flush=True)


def main(link: str, image: str, block_format: str) -> int:
    try:
        with pelta.Reader.open(link) as reader:
            result = reader.update_firmware(image, progress=show, format=block_format)
    except (pelta.PeltaError, OSError, ValueError) as e:  # OSError: the image cannot be read
        print(f"\nerror: {e}", file=sys.stderr)
        return 1
    print(file=sys.stderr)
    print(f"the reader reports {result:#04x}")
    return 0 if result == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "xmodem-1k"))
