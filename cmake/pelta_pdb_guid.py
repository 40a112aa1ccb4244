#!/usr/bin/env python3
"""Gives a DLL and its PDB a GUID that depends on the DLL's contents only.

Usage: pelta_pdb_guid.py DLL PDB

lld derives the GUID that pairs a DLL with its PDB from a hash of the PDB, and the PDB records
the compiler's command lines with the folders of the build: the same sources built in another
folder would give the same DLL but for those 16 bytes. This sets the GUID, in the DLL's CodeView
debug entry (RSDS) and in the PDB's information stream, to a hash of the DLL with the GUID left
out, so that the DLL is the same from any folder and the debugger still pairs the two files.
"""
import hashlib
import struct
import sys

MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
PDB_INFO_STREAM = 1


def rsds_offset(dll):
    """File offset of the RSDS record's GUID in the DLL's debug directory."""
    pe = struct.unpack_from("<I", dll, 0x3C)[0]
    sections, opt_size = struct.unpack_from("<H", dll, pe + 6)[0], struct.unpack_from("<H", dll, pe + 20)[0]
    opt = pe + 24
    dirs = opt + (112 if struct.unpack_from("<H", dll, opt)[0] == 0x20B else 96)
    debug_rva, debug_size = struct.unpack_from("<II", dll, dirs + 8 * 6)
    table = opt + opt_size
    for i in range(sections):
        _, vsize, rva, rsize, raw = struct.unpack_from("<8sIIII", dll, table + 40 * i)
        if rva <= debug_rva < rva + max(vsize, rsize):
            at = raw + debug_rva - rva
            for e in range(debug_size // 28):
                kind, _, _, raw_data = struct.unpack_from("<IIII", dll, at + 28 * e + 12)
                if kind == 2 and dll[raw_data:raw_data + 4] == b"RSDS":
                    return raw_data + 4
    raise SystemExit("pelta_pdb_guid: the DLL has no CodeView debug entry")


def info_stream_offset(pdb):
    """File offset of the GUID in the PDB's information stream (version, signature, age, GUID)."""
    if pdb[:32] != MSF_MAGIC:
        raise SystemExit("pelta_pdb_guid: not an MSF 7.00 PDB")
    block, _, _, directory_bytes, _, block_map = struct.unpack_from("<6I", pdb, 32)
    directory_blocks = (directory_bytes + block - 1) // block
    blocks = struct.unpack_from(f"<{directory_blocks}I", pdb, block_map * block)
    directory = b"".join(pdb[b * block:(b + 1) * block] for b in blocks)[:directory_bytes]
    streams = struct.unpack_from("<I", directory, 0)[0]
    sizes = struct.unpack_from(f"<{streams}I", directory, 4)
    at = 4 + 4 * streams
    for s in range(PDB_INFO_STREAM):
        at += 4 * ((sizes[s] + block - 1) // block if sizes[s] != 0xFFFFFFFF else 0)
    first = struct.unpack_from("<I", directory, at)[0]
    return first * block + 12


def main(dll_path, pdb_path):
    with open(dll_path, "rb") as f:
        dll = bytearray(f.read())
    with open(pdb_path, "rb") as f:
        pdb = bytearray(f.read())
    at_dll, at_pdb = rsds_offset(dll), info_stream_offset(pdb)
    if dll[at_dll:at_dll + 16] != pdb[at_pdb:at_pdb + 16]:
        raise SystemExit("pelta_pdb_guid: the DLL and the PDB do not pair")
    dll[at_dll:at_dll + 16] = bytes(16)
    guid = hashlib.sha256(dll).digest()[:16]
    dll[at_dll:at_dll + 16] = guid
    pdb[at_pdb:at_pdb + 16] = guid
    with open(dll_path, "wb") as f:
        f.write(dll)
    with open(pdb_path, "wb") as f:
        f.write(pdb)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
