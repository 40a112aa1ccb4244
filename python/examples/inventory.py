"""Lists the tags in the field until Ctrl-C, each tag once, then a count.

    python3 inventory.py LINK        tcp://HOST[:PORT] (port 4001 by default), serial:/dev/ttyUSB0
                                     or serial:COM3
"""
import sys

import pelta


def main(args: list[str]) -> int:
    if len(args) != 1:
        raise SystemExit(__doc__)
    try:
        with pelta.Reader.open(args[0]) as reader:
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
    except (pelta.PeltaError, ValueError) as e:  # ValueError: a link that is not one
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
