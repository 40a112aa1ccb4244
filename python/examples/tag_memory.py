"""Writes a word to the user memory of the tag in front of the antenna and reads it back.

    python3 tag_memory.py HOST PORT
"""
import sys

import pelta
from pelta import MemoryBank


def tcp_port(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise SystemExit(f"error: {text!r} is not a TCP port (1 to 65535)")
    return int(text)


def main(host: str, port: int) -> int:
    try:
        reader = pelta.Reader.open_tcp(host, port)
    except pelta.PeltaError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    with reader:
        try:
            tag = reader.write(MemoryBank.USER, 0, b"\xbe\xef")
            print("wrote to", tag.uii.hex())
            print("user memory:", reader.read(MemoryBank.USER, 0, 4).hex())
        except pelta.TagError as e:
            # The tag refused: e.status is the reader's status byte, e.tag_error the tag's own.
            print(f"the tag refused: {e.text}", file=sys.stderr)
            return 1
        except pelta.PeltaTimeout:
            print("no answer: is a tag in the field?", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], tcp_port(sys.argv[2])))
