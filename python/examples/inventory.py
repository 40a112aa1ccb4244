"""Lists the tags in the field until Ctrl-C, each tag once, then a count.

    python3 inventory.py HOST PORT        a reader over TCP
    python3 inventory.py /dev/ttyUSB0     a reader on a serial port (or COM3)
"""
import sys

import pelta


def tcp_port(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise SystemExit(f"error: {text!r} is not a TCP port (1 to 65535)")
    return int(text)


def open_reader(args: list[str]) -> pelta.Reader:
    if len(args) == 2:
        return pelta.Reader.open_tcp(args[0], tcp_port(args[1]))
    if len(args) == 1:
        return pelta.Reader.open_serial(args[0])
    raise SystemExit(__doc__)


def main(args: list[str]) -> int:
    try:
        with open_reader(args) as reader:
            print(reader.info())
            tags = reader.inventory(unique=True)
            try:
                for tag in tags:
                    print(tag.uii.hex(), tag.block.hex())
            except KeyboardInterrupt:
                pass
            finally:
                tags.close()  # the reader stops its inventory
            print(f"{len(tags.seen)} tags")
    except (pelta.PeltaError, ValueError) as e:  # ValueError: a name that is no port
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
