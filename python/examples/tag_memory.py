"""Finds the tags in the field, then writes a word to the user memory of one of them, chosen by
its UII, and reads it back. The other tags are left as they are.

    python3 tag_memory.py LINK [UII]    LINK as tcp://HOST[:PORT] or serial:DEVICE; UII in hex
                                        (by default the last tag found)
"""
import sys

import pelta
from pelta import Bank


def main(link: str, uii: str | None) -> int:
    try:
        reader = pelta.Reader.open(link)
    except (pelta.PeltaError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    with reader:
        try:
            if uii is None:
                found = sorted(tag.uii.hex() for tag in reader.inventory(seconds=1, unique=True))
                if not found:
                    print("no tag in the field", file=sys.stderr)
                    return 1
                print("tags:", " ".join(found))
                uii = found[-1]
            with reader.select(uii) as tag:    # only this tag answers until the block ends
                written = tag.write(Bank.USER, 0, b"\xbe\xef")
                print("wrote to", written.uii.hex())
                print("user memory:", tag.read(Bank.USER, 0, 4).hex())
        except ValueError as e:  # a UII that is not hex
            print(f"error: {e}", file=sys.stderr)
            return 1
        except pelta.TagError as e:
            # The tag refused: e.status is the reader's status byte, e.tag_error the tag's own.
            print(f"the tag refused: {e.text}", file=sys.stderr)
            return 1
        except pelta.PeltaTimeout:
            print("no answer: is the tag in the field?", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None))
