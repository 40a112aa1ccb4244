"""Writes a word to the user memory of the tag in front of the antenna and reads it back.

    python3 tag_memory.py HOST PORT
"""
import sys

import pelta
from pelta import MemoryBank


def main(host: str, port: int) -> int:
    with pelta.Reader.open_tcp(host, port) as reader:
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
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
