"""Sends a firmware image to a reader, with a progress line.

    python3 firmware.py HOST PORT IMAGE
"""
import sys

import pelta


def show(sent: int, blocks: int) -> None:
    print(f"\r{sent}/{blocks} blocks", end="", flush=True)


def tcp_port(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise SystemExit(f"error: {text!r} is not a TCP port (1 to 65535)")
    return int(text)


def main(host: str, port: int, image: str) -> int:
    try:
        with pelta.Reader.open_tcp(host, port) as reader:
            result = reader.update_firmware(image, progress=show)
    except (pelta.PeltaError, OSError) as e:  # OSError: the image cannot be read
        print(f"\nerror: {e}", file=sys.stderr)
        return 1
    print(f"\nthe reader reports {result:#04x}")
    return 0 if result == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], tcp_port(sys.argv[2]), sys.argv[3]))
