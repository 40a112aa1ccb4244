"""pelta.epc on libpelta-epc: decode and encode with typed results and errors, and TagReport.epc
from the emulator playing SGTIN-96 and SSCC-96 UIIs."""
import unittest

import pelta
from pelta import epc

from emulator import Emulator, needs_emulator

SGTIN = bytes.fromhex("3074257BF7194E4000001A85")
SSCC = bytes.fromhex("3174257BF4499602D2000000")


class Decode(unittest.TestCase):
    def test_fields_and_texts(self):
        e = epc.decode(SGTIN, pc=0x3000)
        self.assertEqual(e, epc.Epc(scheme="sgtin-96", bits=96, filter=3, partition=5,
                                    fields={"company_prefix": "0614141", "item_reference": "812345", "serial": "6789"},
                                    uri="urn:epc:id:sgtin:0614141.812345.6789",
                                    tag_uri="urn:epc:tag:sgtin-96:3.0614141.812345.6789",
                                    element_string="(01)80614141123458(21)6789",
                                    digital_link="https://id.gs1.org/01/80614141123458/21/6789",
                                    hex="3074257BF7194E4000001A85", pc=0x3000,
                                    id="urn:epc:id:sgtin:0614141.812345.6789"))
        self.assertEqual(epc.decode("3174257bf4499602d2000000").uri, "urn:epc:id:sscc:0614141.1234567890")
        gid = epc.decode(epc.encode("urn:epc:id:gid:95100000.12345.400").epc)
        self.assertEqual((gid.filter, gid.element_string, gid.digital_link), (None, None, None))

    def test_iso_uii_gives_its_afi(self):
        self.assertEqual(epc.decode(SGTIN, pc=0x31A2), epc.IsoUii(afi=0xA2, uii=SGTIN, pc=0x31A2))

    def test_errors_are_typed_and_name_the_fault(self):
        cases = [
            (lambda: epc.decode(b"\xff" + SGTIN[1:]), "PELTA_EPC_E_HEADER", "header 0xFF"),
            (lambda: epc.decode(SGTIN[:11]), "PELTA_EPC_E_LENGTH", "needs 96 bits"),
            (lambda: epc.decode(SGTIN, pc=0x2800), "PELTA_EPC_E_LENGTH", "announces 5 words"),
            (lambda: epc.decode("30zz"), "PELTA_EPC_E_SYNTAX", "not hex"),
            (lambda: epc.encode("urn:epc:id:sgtin:0614141.812345"), "PELTA_EPC_E_SYNTAX", "serial is missing"),
            (lambda: epc.encode("(01)80614141123457(21)1", gcp_length=7), "PELTA_EPC_E_CHECK_DIGIT", "check digit"),
            (lambda: epc.encode("urn:epc:id:sgtin:0614141.812345.a%7E"), "PELTA_EPC_E_ESCAPE", "%7E"),
            (lambda: epc.encode("urn:epc:id:sgtin:0614141.812345.é"), "PELTA_EPC_E_CHARACTER", "outside ASCII"),
        ]
        for call, name, says in cases:
            with self.subTest(name=name, says=says):
                with self.assertRaises(epc.EpcError) as cm:
                    call()
                self.assertEqual(cm.exception.name, name)
                self.assertIn(says, str(cm.exception))
                self.assertIsInstance(cm.exception, ValueError)
        for bad in ({"filter": 64}, {"bits": 0}, {"gcp_length": 13}):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                epc.encode("urn:epc:id:sgtin:0614141.812345.1", **bad)
        with self.assertRaises(TypeError):
            epc.decode(12345)


class Encode(unittest.TestCase):
    def test_every_form_gives_the_bytes_and_the_pc_word(self):
        for text, kw in (("urn:epc:id:sgtin:0614141.812345.6789", {"filter": 3}),
                         ("urn:epc:tag:sgtin-96:3.0614141.812345.6789", {}),
                         ("(01)80614141123458(21)6789", {"filter": 3, "gcp_length": 7}),
                         ("https://id.gs1.org/01/80614141123458/21/6789", {"filter": 3, "gcp_length": 7})):
            with self.subTest(text=text):
                e = epc.encode(text, **kw)
                self.assertEqual((e.scheme, e.bits, e.epc, e.pc, e.hex), ("sgtin-96", 96, SGTIN, 0x3000, SGTIN.hex().upper()))
        long = epc.encode("urn:epc:id:sgtin:0614141.812345.32a%2Fb")
        self.assertEqual((long.scheme, long.bits, len(long.epc), long.pc), ("sgtin-198", 198, 26, 0x6800))
        self.assertEqual(epc.decode(long.epc, pc=long.pc).fields["serial"], "32a/b")


class Plus(unittest.TestCase):
    """The '+' schemes with their +AIDC data through the binding: the dataclass carries the AIs."""

    def test_aidc_data_both_ways(self):
        e = epc.encode("https://id.gs1.org/01/79521141123453/10/ABC/21/32a%2Fb?17=221231", filter=3, plus=True)
        self.assertEqual((e.scheme, e.bits, e.pc, e.hex),
                         ("sgtin+", 163, 0x5800, "F7B795211411234538566CB0AFC420475782E5B3E000"))
        d = epc.decode(e.epc, pc=e.pc)
        self.assertEqual((d.scheme, d.filter, d.uri, d.tag_uri), ("sgtin+", 3, "", ""))
        self.assertEqual(d.fields, {"gtin": "79521141123453", "serial": "32a/b"})
        self.assertEqual(list(d.aidc.items()), [("10", "ABC"), ("17", "221231")])
        self.assertEqual(d.element_string, "(01)79521141123453(21)32a/b(10)ABC(17)221231")
        # No pure-identity URI: the identifier is the Digital Link's key, without the lot of the +AIDC data.
        self.assertEqual(d.id, "https://id.gs1.org/01/79521141123453/21/32a%2Fb")
        self.assertEqual(epc.decode(SGTIN).aidc, {})
        dated = epc.encode("(01)79521141123453(21)32a/b(17)220630", filter=3, plus="dsgtin+")
        self.assertEqual((dated.scheme, dated.hex), ("dsgtin+", "FB342CDE795211411234538566CB0AFC4000"))

    def test_errors(self):
        with self.assertRaises(epc.EpcError) as cm:
            epc.encode("(01)79521141123453(21)1(4321)2", plus=True)
        self.assertEqual(cm.exception.name, "PELTA_EPC_E_RANGE")
        self.assertIn("AI (4321) must be 0 or 1", str(cm.exception))
        for bad in ({"plus": "sgtin-96"}, {"plus": True, "bits": 96}, {"plus": True, "filter": 8}):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                epc.encode("(01)79521141123453(21)1", **bad)


@needs_emulator
class TagReportEpc(unittest.TestCase):
    def test_inventory_reports_decode_their_uiis(self):
        sim = Emulator("--iso-tags", "3", "--rate", "0", "--iso-uii", SGTIN.hex(), "--iso-uii", SSCC.hex())
        try:
            with pelta.Reader.open(f"tcp://127.0.0.1:{sim.port}") as reader:
                seen = {}
                for tag in reader.inventory(unique=True):
                    seen[tag.uii] = tag.epc
                    if len(seen) == 3:
                        break
        finally:
            sim.stop()
        self.assertEqual(seen[SGTIN].uri, "urn:epc:id:sgtin:0614141.812345.6789")
        self.assertEqual(seen[SSCC].uri, "urn:epc:id:sscc:0614141.1234567890")
        self.assertEqual(sum(v is None for v in seen.values()), 1)  # the generated third tag is no EPC


if __name__ == "__main__":
    unittest.main()
