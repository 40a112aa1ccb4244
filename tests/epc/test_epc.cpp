// The EPC library through its C ABI: worked examples of every scheme both ways, random round
// trips, the PC word's rules, and tables of bad input for each form.
#include <pelta/epc.h>

#include <gtest/gtest.h>

#include "epc/epc_random.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Example {
  const char *tag_uri;
  const char *hex;  // the encoding padded to whole words
  const char *uri;
  const char *element;  // "" when the scheme has no GS1 key
  const char *digital_link;
};

// Worked examples of the Tag Data Standard and values built to the TDT definition files' field
// tables (headers, partitions, widths), one or more a scheme.
const Example kExamples[] = {
    {"urn:epc:tag:sgtin-96:3.0614141.812345.6789", "3074257BF7194E4000001A85", "urn:epc:id:sgtin:0614141.812345.6789",
     "(01)80614141123458(21)6789", "https://id.gs1.org/01/80614141123458/21/6789"},
    {"urn:epc:tag:sgtin-198:3.0614141.812345.32a%2Fb", "", "urn:epc:id:sgtin:0614141.812345.32a%2Fb",
     "(01)80614141123458(21)32a/b", "https://id.gs1.org/01/80614141123458/21/32a%2Fb"},
    {"urn:epc:tag:sscc-96:3.0614141.1234567890", "3174257BF4499602D2000000", "urn:epc:id:sscc:0614141.1234567890",
     "(00)106141412345678908", "https://id.gs1.org/00/106141412345678908"},
    {"urn:epc:tag:sgln-96:3.0614141.12345.400", "3274257BF460720000000190", "urn:epc:id:sgln:0614141.12345.400",
     "(414)0614141123452(254)400", "https://id.gs1.org/414/0614141123452/254/400"},
    {"urn:epc:tag:sgln-96:1.0614141.12345.0", "3234257BF460720000000000", "urn:epc:id:sgln:0614141.12345.0",
     "(414)0614141123452", "https://id.gs1.org/414/0614141123452"},
    {"urn:epc:tag:sgln-195:3.0614141.12345.32a%2Fb", "", "urn:epc:id:sgln:0614141.12345.32a%2Fb",
     "(414)0614141123452(254)32a/b", "https://id.gs1.org/414/0614141123452/254/32a%2Fb"},
    {"urn:epc:tag:grai-96:3.0614141.12345.400", "3374257BF40C0E4000000190", "urn:epc:id:grai:0614141.12345.400",
     "(8003)00614141123452400", "https://id.gs1.org/8003/00614141123452400"},
    {"urn:epc:tag:grai-170:3.0614141.12345.32a%2Fb", "", "urn:epc:id:grai:0614141.12345.32a%2Fb",
     "(8003)0061414112345232a/b", "https://id.gs1.org/8003/0061414112345232a%2Fb"},
    {"urn:epc:tag:giai-96:3.0614141.5678", "3474257BF40000000000162E", "urn:epc:id:giai:0614141.5678",
     "(8004)06141415678", "https://id.gs1.org/8004/06141415678"},
    {"urn:epc:tag:giai-202:3.0614141.12345400", "", "urn:epc:id:giai:0614141.12345400", "(8004)061414112345400",
     "https://id.gs1.org/8004/061414112345400"},
    {"urn:epc:tag:gsrn-96:3.0614141.1234567890", "2D74257BF4499602D2000000", "urn:epc:id:gsrn:0614141.1234567890",
     "(8018)061414112345678902", "https://id.gs1.org/8018/061414112345678902"},
    {"urn:epc:tag:gsrnp-96:3.0614141.1234567890", "2E74257BF4499602D2000000", "urn:epc:id:gsrnp:0614141.1234567890",
     "(8017)061414112345678902", "https://id.gs1.org/8017/061414112345678902"},
    {"urn:epc:tag:gdti-96:3.0614141.12345.400", "2C74257BF460720000000190", "urn:epc:id:gdti:0614141.12345.400",
     "(253)0614141123452400", "https://id.gs1.org/253/0614141123452400"},
    {"urn:epc:tag:gdti-174:3.0614141.12345.006847", "", "urn:epc:id:gdti:0614141.12345.006847",
     "(253)0614141123452006847", "https://id.gs1.org/253/0614141123452006847"},
    {"urn:epc:tag:cpi-96:3.0614141.123456.123456789", "3C74257BF400F120075BCD15",
     "urn:epc:id:cpi:0614141.123456.123456789", "(8010)0614141123456(8011)123456789",
     "https://id.gs1.org/8010/0614141123456/8011/123456789"},
    {"urn:epc:tag:cpi-var:3.0614141.5PQ7%2FZ43.12345", "3D74257BF75411DEF6B4CC00000003039000",
     "urn:epc:id:cpi:0614141.5PQ7%2FZ43.12345", "(8010)06141415PQ7/Z43(8011)12345",
     "https://id.gs1.org/8010/06141415PQ7%2FZ43/8011/12345"},
    {"urn:epc:tag:sgcn-96:3.4012345.67890.04711", "3F74F4E4E612640000019907", "urn:epc:id:sgcn:4012345.67890.04711",
     "(255)401234567890104711", "https://id.gs1.org/255/401234567890104711"},
    {"urn:epc:tag:itip-110:3.4012345.012345.01.02.987", "4074F4E4E40C0E40820000000F6C",
     "urn:epc:id:itip:4012345.012345.01.02.987", "(8006)040123451234560102(21)987",
     "https://id.gs1.org/8006/040123451234560102/21/987"},
    {"urn:epc:tag:itip-212:3.4012345.012345.01.02.32a%2Fb", "", "urn:epc:id:itip:4012345.012345.01.02.32a%2Fb",
     "(8006)040123451234560102(21)32a/b", "https://id.gs1.org/8006/040123451234560102/21/32a%2Fb"},
    {"urn:epc:tag:gid-96:95100000.12345.400", "355AB1C60003039000000190", "urn:epc:id:gid:95100000.12345.400", "",
     ""},
    {"urn:epc:tag:usdod-96:3.CAGE1.5678", "2F320434147453100000162E", "urn:epc:id:usdod:CAGE1.5678", "", ""},
    {"urn:epc:tag:adi-var:3.35962.PQ7VZ4.M37GXB92", "3B0E0CF5E76C9047759AD00373DC7602E7200000",
     "urn:epc:id:adi:35962.PQ7VZ4.M37GXB92", "", ""},
    {"urn:epc:tag:adi-var:3.35962..%23M37GXB92", "", "urn:epc:id:adi:35962..%23M37GXB92", "", ""},
};

using pelta::epc::test::Gen;
using pelta::epc::test::random_plus;
using pelta::epc::test::random_uri;

std::string hex_of(const pelta_epc_encoded &e) { return e.hex; }

pelta_epc_encoded encode_ok(const std::string &text, int filter = -1, unsigned bits = 0, unsigned cp = 0) {
  pelta_epc_encoded out{};
  pelta_epc_error err{};
  pelta_epc_encode_options opt{filter, bits, cp};
  int rc = pelta_epc_encode(text.c_str(), &opt, &out, &err);
  EXPECT_EQ(rc, PELTA_EPC_OK) << text << ": " << err.message;
  return out;
}

pelta_epc_decoded decode_ok(const std::string &hex) {
  pelta_epc_decoded out{};
  pelta_epc_error err{};
  int rc = pelta_epc_decode_hex(hex.c_str(), PELTA_EPC_WANT_ALL, &out, &err);
  EXPECT_EQ(rc, PELTA_EPC_OK) << hex << ": " << err.message;
  return out;
}

TEST(EpcExamples, BothWays) {
  for (const Example &ex : kExamples) {
    if (std::string(ex.uri).empty()) continue;
    SCOPED_TRACE(ex.tag_uri);
    pelta_epc_encoded e = encode_ok(ex.tag_uri);
    if (ex.hex[0] != 0) {
      EXPECT_EQ(hex_of(e), ex.hex);
    }
    EXPECT_EQ(e.pc, pelta_epc_pc_word(e.bits));
    EXPECT_EQ(e.pc >> 11, (e.bits + 15) / 16);
    pelta_epc_decoded d = decode_ok(e.hex);
    EXPECT_EQ(std::string(d.tag_uri), ex.tag_uri);
    EXPECT_EQ(std::string(d.uri), ex.uri);
    EXPECT_EQ(std::string(d.element_string), ex.element);
    EXPECT_EQ(std::string(d.digital_link), ex.digital_link);
    EXPECT_EQ(d.bits, e.bits);
    // The pure-identity URI with the filter gives the same bytes; so do the element string and the
    // Digital Link with the company prefix length.
    EXPECT_EQ(hex_of(encode_ok(ex.uri, d.filter < 0 ? -1 : d.filter, e.bits)), e.hex);
    if (ex.element[0] != '\0') {
      unsigned cp = static_cast<unsigned>(std::strlen(d.fields[0].value));
      EXPECT_EQ(hex_of(encode_ok(ex.element, d.filter, e.bits, cp)), e.hex);
      EXPECT_EQ(hex_of(encode_ok(ex.digital_link, d.filter, e.bits, cp)), e.hex);
    }
  }
}

TEST(EpcExamples, FieldsOfSgtin96) {
  pelta_epc_decoded d = decode_ok("3074257BF7194E4000001A85");
  EXPECT_EQ(d.scheme, PELTA_EPC_SGTIN_96);
  EXPECT_STREQ(d.scheme_name, "sgtin-96");
  EXPECT_EQ(d.filter, 3);
  EXPECT_EQ(d.partition, 5);
  ASSERT_EQ(d.field_count, 3u);
  EXPECT_STREQ(d.fields[0].name, "company_prefix");
  EXPECT_STREQ(d.fields[0].value, "0614141");
  EXPECT_STREQ(d.fields[1].name, "item_reference");
  EXPECT_STREQ(d.fields[1].value, "812345");
  EXPECT_STREQ(d.fields[2].name, "serial");
  EXPECT_STREQ(d.fields[2].value, "6789");
  EXPECT_STREQ(d.uii_hex, "3074257BF7194E4000001A85");
}

TEST(EpcExamples, OnlyTheTextsAskedForAreWritten) {
  std::uint8_t uii[] = {0x30, 0x74, 0x25, 0x7B, 0xF7, 0x19, 0x4E, 0x40, 0x00, 0x00, 0x1A, 0x85};
  pelta_epc_decoded d;
  std::memset(&d, 'x', sizeof d);
  ASSERT_EQ(pelta_epc_decode(uii, sizeof uii, PELTA_EPC_WANT_URI, &d, nullptr), PELTA_EPC_OK);
  EXPECT_STREQ(d.uri, "urn:epc:id:sgtin:0614141.812345.6789");
  EXPECT_STREQ(d.tag_uri, "");
  EXPECT_STREQ(d.element_string, "");
  EXPECT_STREQ(d.digital_link, "");
  EXPECT_STREQ(d.uii_hex, "");
  // A failure writes the hex of what it was given.
  uii[0] = 0xFF;
  ASSERT_EQ(pelta_epc_decode(uii, sizeof uii, PELTA_EPC_WANT_URI, &d, nullptr), PELTA_EPC_E_HEADER);
  EXPECT_STREQ(d.uii_hex, "FF74257BF7194E4000001A85");
}

TEST(EpcExamples, SchemeChoiceFollowsTheValue) {
  // A numeric serial without leading zeros fits SGTIN-96; others take SGTIN-198.
  EXPECT_STREQ(encode_ok("urn:epc:id:sgtin:0614141.812345.6789").scheme_name, "sgtin-96");
  EXPECT_STREQ(encode_ok("urn:epc:id:sgtin:0614141.812345.06789").scheme_name, "sgtin-198");
  EXPECT_STREQ(encode_ok("urn:epc:id:sgtin:0614141.812345.274877906944").scheme_name, "sgtin-198");
  EXPECT_STREQ(encode_ok("urn:epc:id:sgtin:0614141.812345.6789", 1, 198).scheme_name, "sgtin-198");
  EXPECT_STREQ(encode_ok("urn:epc:id:cpi:0614141.123ABC.1").scheme_name, "cpi-var");
  EXPECT_STREQ(encode_ok("urn:epc:id:giai:0614141.01").scheme_name, "giai-202");
  // The filter of the options goes into the bits; a default of 0.
  EXPECT_EQ(hex_of(encode_ok("urn:epc:id:sgtin:0614141.812345.6789", 3)), "3074257BF7194E4000001A85");
  EXPECT_EQ(hex_of(encode_ok("urn:epc:id:sgtin:0614141.812345.6789")), "3014257BF7194E4000001A85");
}

TEST(EpcPcWord, LengthUmiXiAndToggle) {
  std::uint8_t uii[] = {0x30, 0x74, 0x25, 0x7B, 0xF7, 0x19, 0x4E, 0x40, 0x00, 0x00, 0x1A, 0x85, 0, 0, 0, 0};
  pelta_epc_decoded d{};
  pelta_epc_error err{};
  ASSERT_EQ(pelta_epc_decode_pc(0x3400, uii, 12, PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_OK) << err.message;
  EXPECT_EQ(d.umi, 1u);
  EXPECT_EQ(d.xi, 0u);
  EXPECT_EQ(d.has_pc, 1);
  EXPECT_STREQ(d.uri, "urn:epc:id:sgtin:0614141.812345.6789");
  // Eight words announced, the last two zero: the same EPC.
  ASSERT_EQ(pelta_epc_decode_pc(0x4000, uii, 16, PELTA_EPC_WANT_URI, &d, &err), PELTA_EPC_OK) << err.message;
  EXPECT_STREQ(d.uri, "urn:epc:id:sgtin:0614141.812345.6789");
  // The PC word's length disagrees with the UII's.
  EXPECT_EQ(pelta_epc_decode_pc(0x2800, uii, 12, PELTA_EPC_WANT_URI, &d, &err), PELTA_EPC_E_LENGTH);
  EXPECT_NE(std::string(err.message).find("announces 5 words"), std::string::npos) << err.message;
  // Toggle 1: ISO/IEC 15961, the AFI is the low byte and nothing is decoded.
  ASSERT_EQ(pelta_epc_decode_pc(0x31A2, uii, 12, PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_ISO_UII);
  EXPECT_EQ(d.scheme, PELTA_EPC_ISO_15961);
  EXPECT_EQ(d.afi, 0xA2);
  EXPECT_EQ(d.toggle, 1u);
  EXPECT_STREQ(d.uii_hex, "3074257BF7194E4000001A85");
  EXPECT_STREQ(d.uri, "");
  EXPECT_EQ(d.field_count, 0u);
}

// Random valid values of every scheme: pure URI -> bytes -> pure URI gives the text back, and
// the element string and Digital Link of the decode encode to the same bytes.
TEST(EpcRoundTrip, RandomValuesOfEveryScheme) {
  const unsigned bits_of[] = {0, 96, 198, 96, 96, 195, 96, 170, 96, 202, 96, 96, 96, 174, 96, 224, 96, 110, 212, 96, 96, 0};
  Gen g;
  for (int s = PELTA_EPC_SGTIN_96; s <= PELTA_EPC_ADI_VAR; ++s) {
    for (int i = 0; i < 300; ++i) {
      std::string uri = random_uri(static_cast<pelta_epc_scheme>(s), g);
      int filter = static_cast<int>(g.rng() % (s == PELTA_EPC_ADI_VAR ? 64 : s == PELTA_EPC_USDOD_96 ? 16 : 8));
      if (s == PELTA_EPC_GID_96) filter = -1;
      SCOPED_TRACE(uri);
      pelta_epc_encoded e{};
      pelta_epc_error err{};
      pelta_epc_encode_options opt{filter, bits_of[s], 0};
      ASSERT_EQ(pelta_epc_encode(uri.c_str(), &opt, &e, &err), PELTA_EPC_OK) << err.message;
      ASSERT_EQ(e.scheme, s);
      pelta_epc_decoded d{};
      ASSERT_EQ(pelta_epc_decode(e.epc, e.length, PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_OK) << err.message;
      ASSERT_EQ(std::string(d.uri), uri);
      ASSERT_EQ(d.filter, filter);
      ASSERT_EQ(d.bits, e.bits);
      ASSERT_EQ(pelta_epc_decode_pc(e.pc, e.epc, e.length, PELTA_EPC_WANT_URI, &d, &err), PELTA_EPC_OK);
      if (d.element_string[0] != '\0') {
        pelta_epc_encode_options by_key{filter, bits_of[s], static_cast<unsigned>(std::strlen(d.fields[0].value))};
        pelta_epc_encoded e2{};
        ASSERT_EQ(pelta_epc_encode(d.element_string, &by_key, &e2, &err), PELTA_EPC_OK) << d.element_string << ": " << err.message;
        ASSERT_EQ(std::string(e2.hex), e.hex) << d.element_string;
        ASSERT_EQ(pelta_epc_encode(d.digital_link, &by_key, &e2, &err), PELTA_EPC_OK) << d.digital_link << ": " << err.message;
        ASSERT_EQ(std::string(e2.hex), e.hex) << d.digital_link;
      }
    }
  }
}

struct Bad {
  const char *input;
  unsigned cp_digits;
  int code;
  const char *says;  // a part of the message
};

TEST(EpcBadInput, Texts) {
  const Bad cases[] = {
      {"urn:epc:id:sgtin:0614141.812345", 0, PELTA_EPC_E_SYNTAX, "serial is missing"},
      {"urn:epc:id:sgtin:0614141", 0, PELTA_EPC_E_SYNTAX, "item_reference is missing"},
      {"urn:epc:id:sgtn:0614141.812345.1", 0, PELTA_EPC_E_HEADER, "sgtn"},
      {"urn:epc:id:sgtin", 0, PELTA_EPC_E_SYNTAX, "no scheme"},
      {"urn:epc:tag:sgtin-97:3.0614141.812345.1", 0, PELTA_EPC_E_HEADER, "sgtin-97"},
      {"urn:epc:tag:sgtin+:3.0614141.812345.1", 0, PELTA_EPC_E_HEADER, "sgtin+ names a '+' scheme of TDS 2.x, which has no tag URI"},
      {"urn:epc:tag:DSGTIN+:3.0614141.812345.1", 0, PELTA_EPC_E_HEADER, "DSGTIN+ names a '+' scheme"},
      {"urn:epc:id:sgtin+:0614141.812345.1", 0, PELTA_EPC_E_HEADER, "sgtin+ is not an EPC scheme"},
      {"urn:epc:tag:sgtin-96:0614141.812345.1", 0, PELTA_EPC_E_SYNTAX, "no filter"},
      {"urn:epc:tag:sgtin-96:8.0614141.812345.1", 0, PELTA_EPC_E_RANGE, "filter 8"},
      {"urn:epc:id:sgtin:06141.8123456.1", 0, PELTA_EPC_E_PARTITION, "5 digits has no partition"},
      {"urn:epc:id:sgtin:0614141.81234.1", 0, PELTA_EPC_E_SYNTAX, "6 digits"},
      {"urn:epc:id:sgtin:061414A.812345.1", 0, PELTA_EPC_E_CHARACTER, "'A' at position 7 where a digit"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.01", 0, PELTA_EPC_E_SYNTAX, "leading zero"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.274877906944", 0, PELTA_EPC_E_RANGE, "38 bits"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.12A", 0, PELTA_EPC_E_CHARACTER, "'A' at position 3"},
      {"urn:epc:id:sgtin:0614141.812345.123456789012345678901", 0, PELTA_EPC_E_RANGE, "21 characters"},
      {"urn:epc:id:sgtin:0614141.812345.a b", 0, PELTA_EPC_E_CHARACTER, "set 82"},
      {"urn:epc:id:sgtin:0614141.812345.a~b", 0, PELTA_EPC_E_CHARACTER, "'~'"},
      {"urn:epc:id:sgtin:0614141.812345.a/b", 0, PELTA_EPC_E_ESCAPE, "%2F"},
      {"urn:epc:id:sgtin:0614141.812345.a%2", 0, PELTA_EPC_E_ESCAPE, "two hex digits"},
      {"urn:epc:id:sgtin:0614141.812345.a%G0", 0, PELTA_EPC_E_ESCAPE, "two hex digits"},
      {"urn:epc:id:sgtin:0614141.812345.a%7E", 0, PELTA_EPC_E_ESCAPE, "%7E"},
      {"urn:epc:id:sgtin:0614141.812345.", 0, PELTA_EPC_E_SYNTAX, "empty"},
      {"urn:epc:id:cpi:0614141.12a.1", 0, PELTA_EPC_E_CHARACTER, "'a'"},
      {"urn:epc:id:usdod:CAGI1.1", 0, PELTA_EPC_E_CHARACTER, "'I'"},
      {"urn:epc:id:adi:35962.PQ7VZ4.M37%23GXB92", 0, PELTA_EPC_E_CHARACTER, "'#' at position 4"},
      {"urn:epc:id:sscc:0614141.12345678901", 0, PELTA_EPC_E_SYNTAX, "10 digits"},
      {"urn:epc:id:itip:4012345.012345.00.02.987", 0, PELTA_EPC_E_RANGE, "piece 00 is below its smallest value 1"},
      {"urn:epc:id:itip:4012345.012345.01.2.987", 0, PELTA_EPC_E_SYNTAX, "total must have 2 digits"},
      {"urn:epc:tag:gid-96:268435456.1.1", 0, PELTA_EPC_E_RANGE, "28 bits"},
      {"(01)80614141123457(21)6789", 7, PELTA_EPC_E_CHECK_DIGIT, "check digit 7 where 8"},
      {"(01)80614141123458(21)6789", 0, PELTA_EPC_E_NEEDS_PREFIX, "Company Prefix length"},
      {"(01)80614141123458", 7, PELTA_EPC_E_SYNTAX, "(21) serial is missing"},
      {"(01)8061414112345(21)6789", 7, PELTA_EPC_E_SYNTAX, "13 digits where 14"},
      {"(01)80614141123458(10)AB", 7, PELTA_EPC_E_SYNTAX, "(10) has no place"},
      {"(00)106141412345678901", 7, PELTA_EPC_E_CHECK_DIGIT, "SSCC"},
      {"(253)0614141123452", 7, PELTA_EPC_E_SYNTAX, "serial"},
      {"01)80614141123458", 7, PELTA_EPC_E_SYNTAX, "not an EPC URI"},
      {"https://id.gs1.org/01/80614141123458", 7, PELTA_EPC_E_SYNTAX, "(21) serial is missing"},
      {"https://id.gs1.org/01/80614141123458/21/a%zz", 7, PELTA_EPC_E_ESCAPE, "two hex digits"},
      {"https://id.gs1.org/gtin/80614141123458", 7, PELTA_EPC_E_SYNTAX, "no GS1 key"},
      {"https://example.com/01/80614141123458/21", 7, PELTA_EPC_E_SYNTAX, "no value"},
      {"", 0, PELTA_EPC_E_SYNTAX, "not an EPC URI"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.input);
    pelta_epc_encoded e{};
    pelta_epc_error err{};
    pelta_epc_encode_options opt{-1, 0, b.cp_digits};
    EXPECT_EQ(pelta_epc_encode(b.input, &opt, &e, &err), b.code) << err.message;
    EXPECT_EQ(err.code, b.code);
    EXPECT_NE(std::string(err.message).find(b.says), std::string::npos) << err.message;
    EXPECT_EQ(e.length, 0u);
  }
  // Options that disagree with the text.
  pelta_epc_encoded e{};
  pelta_epc_error err{};
  pelta_epc_encode_options opt{1, 0, 0};
  EXPECT_EQ(pelta_epc_encode("urn:epc:tag:sgtin-96:3.0614141.812345.1", &opt, &e, &err), PELTA_EPC_E_ARGUMENT);
  opt = {-1, 170, 0};
  EXPECT_EQ(pelta_epc_encode("urn:epc:id:sgtin:0614141.812345.1", &opt, &e, &err), PELTA_EPC_E_ARGUMENT);
  EXPECT_EQ(pelta_epc_encode(nullptr, &opt, &e, &err), PELTA_EPC_E_ARGUMENT);
}

TEST(EpcBadInput, Bytes) {
  const Bad cases[] = {
      {"FF74257BF7194E4000001A85", 0, PELTA_EPC_E_HEADER, "header 0xFF"},
      {"00", 0, PELTA_EPC_E_HEADER, "header 0x00"},
      {"FC00", 0, PELTA_EPC_E_HEADER, "header 0xFC is not an EPC scheme"},
      // '+' schemes: short input, a GTIN digit 0xA, wrong check digits.
      {"FB00", 0, PELTA_EPC_E_LENGTH, "dsgtin+: production_date needs 32 bits, the UII has 16"},
      {"F737952114112345", 0, PELTA_EPC_E_LENGTH, "sgtin+: gtin needs 68 bits, the UII has 64"},
      {"F7379521141123453856", 0, PELTA_EPC_E_LENGTH, "sgtin+: serial needs 111 bits, the UII has 80"},
      {"F737952114112345A8566CB0AFC4", 0, PELTA_EPC_E_CHARACTER, "sgtin+: gtin has 4-bit value 10 at digit 14"},
      {"F73795211411234548566CB0AFC4", 0, PELTA_EPC_E_CHECK_DIGIT, "gtin 79521141123454 has check digit 4 where 3 is due"},
      {"F90095201234567891234000", 0, PELTA_EPC_E_CHECK_DIGIT, "sscc 095201234567891234"},
      {"F1309521141123455856", 0, PELTA_EPC_E_CHECK_DIGIT, "grai+: grai 09521141123455"},
      {"F3309521141123455010266AE27FDF35", 0, PELTA_EPC_E_CHECK_DIGIT, "itip+: itip 09521141123455 has check digit 5 where 4"},
      // Serial: encoding indicator 6, length 0, a character outside set 82, URN Code 40 past its set.
      {"F7379521141123453C100000", 0, PELTA_EPC_E_CHARACTER, "serial has encoding indicator 6, which is reserved"},
      {"F737952114112345314FFFFFFFFFFFFFFFFE", 0, PELTA_EPC_E_RANGE, "serial has a 67-bit value of more than its 20 digits"},
      {"F7379521141123453800", 0, PELTA_EPC_E_RANGE, "serial has length 0, outside 1 to 20"},
      {"F73795211411234538102000", 0, PELTA_EPC_E_CHARACTER, "serial has byte 0x01 at position 1, not in the GS1 AI encodable set 82"},
      {"F7379521141123453A2FFFF0", 0, PELTA_EPC_E_CHARACTER, "URN Code 40 group value 65535"},
      // GIAI+ and CPI+: a 4-bit value that is neither digit nor end; no end within the input.
      {"FA3952114132D0", 0, PELTA_EPC_E_CHARACTER, "giai+: giai has 4-bit value 13 at digit 10"},
      {"FA39521141320000", 0, PELTA_EPC_E_LENGTH, "giai+: giai needs 68 bits"},
      // A CPI takes set 39 only: 7-bit 'p' after the delimiter.
      {"F0395211415E81E02200", 0, PELTA_EPC_E_CHARACTER, "cpi+: cpi has 'p' at position 9, not in the GS1 AI encodable set 39"},
      // SGCN+ serial of length 0; SGLN+ cut before its extension's length.
      {"F83952114167890900", 0, PELTA_EPC_E_RANGE, "sgcn+: gcn has length 0, outside 1 to 12 digits"},
      {"F239521141123454", 0, PELTA_EPC_E_LENGTH, "sgln+: extension needs 72 bits, the UII has 64"},
      // DSGTIN+: date type 7, 30 June ok but 31 June not, bits after the EPC.
      {"FB372CDE795211411234538566CB0AFC40", 0, PELTA_EPC_E_RANGE, "date type 7 is reserved"},
      {"FB342CDF795211411234538566CB0AFC40", 0, PELTA_EPC_E_RANGE, "expiration_date 22-06-31 is not a plausible date"},
      {"FB342CDE795211411234538566CB0AFC41", 0, PELTA_EPC_E_PADDING, "dsgtin+: the bits after its 131-bit encoding"},
      // +AIDC data after SSCC+ (toggle 1): a special header, a header that starts no AI, an AI
      // without a binary encoding, a date that is none, an hour past 24:00, a value cut short.
      {"F9B095201234567891235A00", 0, PELTA_EPC_E_HEADER, "sscc+: the +AIDC data has header A0, a special header"},
      {"F9B095201234567891235140", 0, PELTA_EPC_E_HEADER, "has AI header 14, which starts no AI"},
      {"F9B0952012345678912358099000000000", 0, PELTA_EPC_E_HEADER, "AI (8099) has no binary encoding"},
      {"F9B095201234567891235172DBF0", 0, PELTA_EPC_E_RANGE, "AI (17) 22-13-31 is not a plausible date"},
      {"F9B09520123456789123570032D9FC04", 0, PELTA_EPC_E_RANGE, "AI (7003) 22-12-31 24:02 is not a plausible date"},
      {"F9B0952012345678912351023A", 0, PELTA_EPC_E_LENGTH, "sscc+: AI (10) needs 112 bits, the UII has 104"},
      // (00) after SSCC+ again: an AI once only.
      {"F9B09520123456789123500095201234567891235000", 0, PELTA_EPC_E_SYNTAX, "holds AI (00) a second time"},
      // AI (00)'s header is eight zero bits: an SSCC of zeros would read as the padding.
      {"F7879521141123453411000000000000000000001022AB00", 0, PELTA_EPC_E_SYNTAX, "AI (00) is an SSCC of zeros"},
      {"F900952012345678912350000000", 0, PELTA_EPC_E_LENGTH, "sscc+ is 84 bits (12 bytes in whole words), the UII has 14"},
      {"307E257BF7194E4000001A85", 0, PELTA_EPC_E_PARTITION, "partition value 7"},
      {"3074257BF7194E4000001A", 0, PELTA_EPC_E_LENGTH, "needs 96 bits, the UII has 88"},
      {"3074257BF7194E4000001A850000", 0, PELTA_EPC_E_LENGTH, "the UII has 14 bytes"},
      {"30", 0, PELTA_EPC_E_LENGTH, "needs 96 bits"},
      {"", 0, PELTA_EPC_E_LENGTH, "empty"},
      {"3074257BF7194E4000001A8", 0, PELTA_EPC_E_SYNTAX, "odd number"},
      {"3074257BF7194E4000001AZ5", 0, PELTA_EPC_E_SYNTAX, "'Z'"},
      // A company prefix larger than its 7 digits: 24 bits of ones.
      {"3077FFFFFF194E4000001A85", 0, PELTA_EPC_E_RANGE, "does not fit the 7 digits"},
      // SSCC-96 with its reserved bits set.
      {"3174257BF4499602D2000001", 0, PELTA_EPC_E_PADDING, "reserved"},
      // CPI-var without its terminator within the input.
      {"3D74257BF75411DEF6B4CC", 0, PELTA_EPC_E_LENGTH, "cpi-var needs"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.input);
    pelta_epc_decoded d{};
    pelta_epc_error err{};
    EXPECT_EQ(pelta_epc_decode_hex(b.input, PELTA_EPC_WANT_ALL, &d, &err), b.code) << err.message;
    EXPECT_NE(std::string(err.message).find(b.says), std::string::npos) << err.message;
    EXPECT_STREQ(d.uri, "");
  }
  // Valid encodings with one field spoiled.
  struct Spoil {
    const char *uri;
    unsigned pos, bits;
    std::uint64_t value;
    int code;
    const char *says;
  };
  const Spoil spoils[] = {
      {"urn:epc:tag:sgtin-198:3.0614141.812345.AB", 58, 7, 0x7F, PELTA_EPC_E_CHARACTER, "byte 0x7f at position 1"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.AB", 58 + 7, 7, 0x0A, PELTA_EPC_E_CHARACTER, "byte 0x0a at position 2"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.AB", 197, 1, 1, PELTA_EPC_E_PADDING, "after its 2 characters"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.AB", 207, 1, 1, PELTA_EPC_E_PADDING, "after its 198-bit encoding"},
      {"urn:epc:tag:sgcn-96:3.4012345.67890.04711", 55, 41, 200, PELTA_EPC_E_RANGE, "numeric string"},
      {"urn:epc:tag:itip-110:3.4012345.012345.01.02.987", 58, 7, 100, PELTA_EPC_E_RANGE, "piece 100"},
      {"urn:epc:tag:itip-110:3.4012345.012345.01.02.987", 65, 7, 0, PELTA_EPC_E_RANGE, "total 0 is below"},
      {"urn:epc:tag:usdod-96:3.CAGE1.5678", 12, 8, 'I', PELTA_EPC_E_CHARACTER, "'I'"},
      {"urn:epc:tag:adi-var:3.35962.PQ7VZ4.M37GXB92", 50, 6, 0x3F, PELTA_EPC_E_CHARACTER, "'?'"},
      {"urn:epc:tag:cpi-var:3.0614141.5PQ7%2FZ43.12345", 50, 6, 0x3A, PELTA_EPC_E_CHARACTER, "':'"},
  };
  for (const Spoil &sp : spoils) {
    SCOPED_TRACE(sp.uri);
    pelta_epc_encoded e = encode_ok(sp.uri);
    for (unsigned i = 0; i < sp.bits; ++i) {
      unsigned bit = sp.pos + i;
      std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
      if ((sp.value >> (sp.bits - 1 - i)) & 1u) {
        e.epc[bit / 8] = static_cast<std::uint8_t>(e.epc[bit / 8] | mask);
      } else {
        e.epc[bit / 8] = static_cast<std::uint8_t>(e.epc[bit / 8] & ~mask);
      }
    }
    pelta_epc_decoded d{};
    pelta_epc_error err{};
    EXPECT_EQ(pelta_epc_decode(e.epc, e.length, PELTA_EPC_WANT_ALL, &d, &err), sp.code) << err.message;
    EXPECT_NE(std::string(err.message).find(sp.says), std::string::npos) << err.message;
  }
  pelta_epc_decoded d{};
  EXPECT_EQ(pelta_epc_decode(nullptr, 12, PELTA_EPC_WANT_ALL, &d, nullptr), PELTA_EPC_E_ARGUMENT);
  std::uint8_t big[PELTA_EPC_MAX_BYTES + 1] = {0x30};
  EXPECT_EQ(pelta_epc_decode(big, sizeof big, PELTA_EPC_WANT_ALL, &d, nullptr), PELTA_EPC_E_LENGTH);
}

// TDS 2.x '+' schemes: the summary examples of the Tag Data Standard (annex E.3, filter 3 or 0, no
// +AIDC data) of all twelve, then the serial in each of its encoding methods.
struct PlusExample {
  const char *hex;
  const char *scheme;
  int filter;
  unsigned bits;
  const char *element;
  const char *digital_link;
  const char *fields;  // "name=value;..."
};

const PlusExample kPlusExamples[] = {
    {"F73795211411234538566CB0AFC4", "sgtin+", 3, 111, "(01)79521141123453(21)32a/b",
     "https://id.gs1.org/01/79521141123453/21/32a%2Fb", "gtin=79521141123453;serial=32a/b;"},
    {"FB342CDE795211411234538566CB0AFC4000", "dsgtin+", 3, 131, "(01)79521141123453(21)32a/b(17)220630",
     "https://id.gs1.org/01/79521141123453/21/32a%2Fb?17=220630",
     "gtin=79521141123453;serial=32a/b;expiration_date=220630;"},
    {"F90095201234567891235000", "sscc+", 0, 84, "(00)095201234567891235", "https://id.gs1.org/00/095201234567891235",
     "sscc=095201234567891235;"},
    {"F43952114112345678906000", "gsrn+", 3, 84, "(8018)952114112345678906",
     "https://id.gs1.org/8018/952114112345678906", "gsrn=952114112345678906;"},
    {"F53952114112345678906000", "gsrnp+", 3, 84, "(8017)952114112345678906",
     "https://id.gs1.org/8017/952114112345678906", "gsrnp=952114112345678906;"},
    {"F0395211415E87A145BAFB4D19A8C0E4", "cpi+", 3, 126, "(8010)95211415PQ7/Z43(8011)12345",
     "https://id.gs1.org/8010/95211415PQ7%2FZ43/8011/12345", "cpi=95211415PQ7/Z43;serial=12345;"},
    {"F13095211411234548566CB0AFC4", "grai+", 3, 111, "(8003)0952114112345432a/b",
     "https://id.gs1.org/8003/0952114112345432a%2Fb", "grai=09521141123454;serial=32a/b;"},
    {"F2395211411234548566CB0AFC40", "sgln+", 3, 107, "(414)9521141123454(254)32a/b",
     "https://id.gs1.org/414/9521141123454/254/32a%2Fb", "gln=9521141123454;extension=32a/b;"},
    {"F3309521141123454010266AE27FDF35", "itip+", 3, 128, "(8006)095211411234540102(21)rif981",
     "https://id.gs1.org/8006/095211411234540102/21/rif981", "itip=095211411234540102;serial=rif981;"},
    {"F6395211411234540458B800", "gdti+", 3, 86, "(253)95211411234545678", "https://id.gs1.org/253/95211411234545678",
     "gdti=9521141123454;serial=5678;"},
    {"F83952114167890950933800", "sgcn+", 3, 85, "(255)952114167890904711", "https://id.gs1.org/255/952114167890904711",
     "gcn=9521141678909;serial=04711;"},
    {"FA3952114132E83C2BF10000", "giai+", 3, 81, "(8004)952114132a/b", "https://id.gs1.org/8004/952114132a%2Fb",
     "giai=952114132a/b;"},
    // Not from the standard: SGLN+ of a GLN alone keeps an empty extension (indicator and length 0).
    {"F2395211411234540000", "sgln+", 3, 72, "(414)9521141123454", "https://id.gs1.org/414/9521141123454",
     "gln=9521141123454;"},
    // Numeric (leading zeros kept), upper and lower case hexadecimal, base 64, URN Code 40, and
    // 7-bit ASCII with the set's symbols, 20 characters.
    {"F737952114112345305003D8", "sgtin+", 3, 93, "(01)79521141123453(21)00123",
     "https://id.gs1.org/01/79521141123453/21/00123", "gtin=79521141123453;serial=00123;"},
    {"F7379521141123453240A1F0", "sgtin+", 3, 92, "(01)79521141123453(21)0A1F",
     "https://id.gs1.org/01/79521141123453/21/0A1F", "gtin=79521141123453;serial=0A1F;"},
    {"F737952114112345344BEEF0", "sgtin+", 3, 92, "(01)79521141123453(21)beef",
     "https://id.gs1.org/01/79521141123453/21/beef", "gtin=79521141123453;serial=beef;"},
    {"F73795211411234536501BFBFF40", "sgtin+", 3, 106, "(01)79521141123453(21)Ab-_9",
     "https://id.gs1.org/01/79521141123453/21/Ab-_9", "gtin=79521141123453;serial=Ab-_9;"},
    {"F7379521141123453A506AEC6C10", "sgtin+", 3, 108, "(01)79521141123453(21)AB:12",
     "https://id.gs1.org/01/79521141123453/21/AB%3A12", "gtin=79521141123453;serial=AB:12;"},
    {"F73795211411234539442892A64EA14AA56B16AE5EE9DBC7AF9FDF00", "sgtin+", 3, 216,
     "(01)79521141123453(21)!\"%&'()*+,-./:;<=>?_",
     "https://id.gs1.org/01/79521141123453/21/%21%22%25%26%27%28%29%2A%2B%2C-.%2F%3A%3B%3C%3D%3E%3F_",
     "gtin=79521141123453;serial=!\"%&'()*+,-./:;<=>?_;"},
};

TEST(EpcPlus, WorkedExamplesDecode) {
  for (const PlusExample &x : kPlusExamples) {
    SCOPED_TRACE(x.hex);
    pelta_epc_decoded d{};
    pelta_epc_error err{};
    ASSERT_EQ(pelta_epc_decode_hex(x.hex, PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_OK) << err.message;
    EXPECT_STREQ(d.scheme_name, x.scheme);
    EXPECT_EQ(d.filter, x.filter);
    EXPECT_EQ(d.partition, -1);
    EXPECT_EQ(d.bits, x.bits);
    EXPECT_STREQ(d.element_string, x.element);
    EXPECT_STREQ(d.digital_link, x.digital_link);
    // The binary carries the key whole, without the company prefix's length: no EPC URIs.
    EXPECT_STREQ(d.uri, "");
    EXPECT_STREQ(d.tag_uri, "");
    std::string fields;
    for (unsigned i = 0; i < d.field_count; ++i) fields += std::string(d.fields[i].name) + "=" + d.fields[i].value + ";";
    EXPECT_EQ(fields, x.fields);
  }
}

pelta_epc_scheme plus_scheme_of(const char *name) {
  return std::string(name) == "dsgtin+" ? PELTA_EPC_DSGTIN_PLUS : PELTA_EPC_UNKNOWN;
}

// The same examples encoded from their element string and their Digital Link: the standard's
// bytes, the PC word's length matching, toggle bit 0.
TEST(EpcPlus, WorkedExamplesEncode) {
  for (const PlusExample &x : kPlusExamples) {
    SCOPED_TRACE(x.element);
    for (const char *text : {x.element, x.digital_link}) {
      pelta_epc_encoded e{};
      pelta_epc_error err{};
      ASSERT_EQ(pelta_epc_encode_plus(text, plus_scheme_of(x.scheme), x.filter, &e, &err), PELTA_EPC_OK) << err.message;
      EXPECT_STREQ(e.hex, x.hex);
      EXPECT_STREQ(e.scheme_name, x.scheme);
      EXPECT_EQ(e.bits, x.bits);
      EXPECT_EQ(e.length, (x.bits + 15) / 16 * 2);
      EXPECT_EQ(e.pc, pelta_epc_pc_word(x.bits));
    }
  }
}

// +AIDC data: AIs after the EPC, toggle bit 1. The bytes are worked by hand from the methods:
// (10) "ABC" in upper case hexadecimal (indicator 001, length 00011, A B C), (17) 221231 as
// 0010110 1100 11111, (8005) 001234 as 1234 in 20 bits; after SGTIN+ they start at bit 111, off
// the nibbles. The Digital Link puts (10) in the path of a GTIN, before (21), the others in its
// query.
struct AidcExample {
  const char *hex;
  const char *element;
  const char *digital_link;
  const char *ais;  // "ai=value;..."
};

const AidcExample kAidcExamples[] = {
    {"F9B0952012345678912351023ABC", "(00)095201234567891235(10)ABC", "https://id.gs1.org/00/095201234567891235?10=ABC",
     "10=ABC;"},
    {"F9B095201234567891235172D9F0", "(00)095201234567891235(17)221231", "https://id.gs1.org/00/095201234567891235?17=221231",
     "17=221231;"},
    {"F9B0952012345678912358005004D200", "(00)095201234567891235(8005)001234",
     "https://id.gs1.org/00/095201234567891235?8005=001234", "8005=001234;"},
    {"F7B795211411234538566CB0AFC420475782E5B3E000", "(01)79521141123453(21)32a/b(10)ABC(17)221231",
     "https://id.gs1.org/01/79521141123453/10/ABC/21/32a%2Fb?17=221231", "10=ABC;17=221231;"},
};

std::string ais_of(const pelta_epc_decoded &d) {
  std::string s;
  for (unsigned i = 0; i < d.ai_count; ++i) s += std::string(d.ais[i].ai) + "=" + d.ais[i].value + ";";
  return s;
}

TEST(EpcAidc, WorkedExamplesBothWays) {
  for (const AidcExample &x : kAidcExamples) {
    SCOPED_TRACE(x.element);
    pelta_epc_decoded d = decode_ok(x.hex);
    EXPECT_EQ(d.aidc, 1u);
    EXPECT_EQ(ais_of(d), x.ais);
    EXPECT_STREQ(d.element_string, x.element);
    EXPECT_STREQ(d.digital_link, x.digital_link);
    for (const char *text : {x.element, x.digital_link}) {
      pelta_epc_encoded e{};
      pelta_epc_error err{};
      ASSERT_EQ(pelta_epc_encode_plus(text, PELTA_EPC_UNKNOWN, d.filter, &e, &err), PELTA_EPC_OK) << err.message;
      EXPECT_STREQ(e.hex, x.hex);
    }
  }
}

std::string fields_of(const pelta_epc_decoded &d) {
  std::string s;
  for (unsigned i = 0; i < d.field_count; ++i) s += std::string(d.fields[i].name) + "=" + d.fields[i].value + ";";
  return s;
}

std::vector<std::string> sorted_ais(const pelta_epc_decoded &d) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < d.ai_count; ++i) v.push_back(std::string(d.ais[i].ai) + "=" + d.ais[i].value);
  std::sort(v.begin(), v.end());
  return v;
}

// Random EPCs of all twelve '+' schemes with +AIDC data of every value encoding, from their
// element string and back; their Digital Link encodes to the same bytes. Every cut of the bytes
// is an error or a shorter +AIDC data, never a read past the input.
TEST(EpcAidc, RandomRoundTripsOfEveryPlusScheme) {
  Gen g;
  for (int s = PELTA_EPC_SGTIN_PLUS; s <= PELTA_EPC_ITIP_PLUS; ++s) {
    for (int round = 0; round < 300; ++round) {
      unsigned extra = static_cast<unsigned>(g.rng() % 7);
      std::string text = random_plus(static_cast<pelta_epc_scheme>(s), g, extra);
      SCOPED_TRACE(text);
      int filter = static_cast<int>(g.rng() % 8);
      pelta_epc_encoded e{};
      pelta_epc_error err{};
      int rc = pelta_epc_encode_plus(text.c_str(), static_cast<pelta_epc_scheme>(s == PELTA_EPC_DSGTIN_PLUS ? s : 0), filter, &e, &err);
      if (rc == PELTA_EPC_E_LENGTH) continue;  // more +AIDC data than 496 bits hold
      ASSERT_EQ(rc, PELTA_EPC_OK) << err.message;
      EXPECT_EQ(e.scheme, s);
      pelta_epc_decoded d{};
      ASSERT_EQ(pelta_epc_decode_pc(e.pc, e.epc, e.length, PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_OK) << err.message << " " << e.hex;
      EXPECT_EQ(d.scheme, s);
      EXPECT_EQ(d.filter, filter);
      EXPECT_EQ(d.bits, e.bits);
      EXPECT_EQ(std::string(d.element_string), text);
      EXPECT_EQ(d.aidc, d.ai_count > 0 ? 1u : 0u);
      // The Digital Link holds the same AIs, some in another order (path qualifiers, query).
      pelta_epc_encoded again{};
      ASSERT_EQ(pelta_epc_encode_plus(d.digital_link, static_cast<pelta_epc_scheme>(s == PELTA_EPC_DSGTIN_PLUS ? s : 0), filter, &again, &err), PELTA_EPC_OK)
          << d.digital_link << ": " << err.message;
      pelta_epc_decoded d2{};
      ASSERT_EQ(pelta_epc_decode_pc(again.pc, again.epc, again.length, PELTA_EPC_WANT_ALL, &d2, &err), PELTA_EPC_OK) << err.message;
      EXPECT_EQ(fields_of(d2), fields_of(d));
      EXPECT_EQ(sorted_ais(d2), sorted_ais(d));
      EXPECT_STREQ(d2.digital_link, d.digital_link);
      if (round % 10 == 0) {
        for (std::size_t n = 0; n < e.length; ++n) {
          std::vector<std::uint8_t> cut(e.epc, e.epc + n);
          pelta_epc_decoded c{};
          if (pelta_epc_decode(cut.data(), cut.size(), PELTA_EPC_WANT_ALL, &c, nullptr) == PELTA_EPC_OK) {
            EXPECT_LE(c.ai_count, d.ai_count) << "cut to " << n;
          }
        }
      }
    }
  }
}

TEST(EpcAidc, BadTexts) {
  struct BadPlus {
    const char *text;
    pelta_epc_scheme scheme;
    int filter;
    int code;
    const char *says;
  };
  const BadPlus cases[] = {
      {"(01)79521141123453", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "sgtin+: the text has no AI (21) serial"},
      {"(01)79521141123454(21)1", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_CHECK_DIGIT, "gtin 79521141123454 has check digit 4 where 3"},
      {"(01)7952114112345(21)1", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "gtin has 13 characters"},
      {"(01)79521141123453(21)a b", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_CHARACTER, "serial has byte 0x20 at position 2, not in the GS1 AI encodable set 82"},
      {"(01)79521141123453(21)123456789012345678901", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_RANGE, "serial has 21 characters"},
      {"(01)79521141123453(21)1", PELTA_EPC_UNKNOWN, 8, PELTA_EPC_E_RANGE, "filter 8 is out of range"},
      {"(01)79521141123453(21)1", PELTA_EPC_DSGTIN_PLUS, 3, PELTA_EPC_E_SYNTAX, "no 6-digit date AI"},
      {"(01)79521141123453(21)1(17)221331", PELTA_EPC_DSGTIN_PLUS, 3, PELTA_EPC_E_RANGE, "'221331' is not a plausible date"},
      {"(01)79521141123453(21)1(21)2", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "has AI (21) twice"},
      {"(01)79521141123453(21)1(9999)x", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "AI (9999) has no binary encoding"},
      {"(01)79521141123453(21)1(00)000000000000000000", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "AI (00) is an SSCC of zeros"},
      {"(01)79521141123453(21)1(4321)2", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_RANGE, "AI (4321) must be 0 or 1"},
      {"(01)79521141123453(21)1(7258)0/3", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "AI (7258) must be n/m"},
      {"(01)79521141123453(21)1(4307)de", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_CHARACTER, "AI (4307) must be two letters"},
      {"(01)79521141123453(21)1(3103)12345", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "AI (3103) has 5 characters"},
      {"(01)79521141123453(21)1(91)" "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
       PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_LENGTH, "takes 728 bits, more than the 496 a PC word can announce"},
      {"(21)1(01)79521141123453", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "starts with AI (21), not a GS1 key"},
      {"(00)095201234567891235", PELTA_EPC_SGTIN_96, 3, PELTA_EPC_E_ARGUMENT, "is not a '+' scheme"},
      {"(00)095201234567891235", PELTA_EPC_SGTIN_PLUS, 3, PELTA_EPC_E_SYNTAX, "starts with AI (00) where its key (01)"},
      {"(8004)", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_RANGE, "giai has 0 characters"},
      {"(8010)95211415PQ7/Z43", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "no AI (8011) serial"},
      {"(8010)95211415pq(8011)1", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_CHARACTER, "cpi has 'p' at position 9, not in the GS1 AI encodable set 39"},
      {"https://id.gs1.org/01/79521141123453/21/a%2", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_ESCAPE, "cut short"},
      {"https://id.gs1.org/01/79521141123453/21/a%G0", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_ESCAPE, "malformed"},
      {"https://id.gs1.org/01/79521141123453/21", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "without a value"},
      {"https://id.gs1.org/", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "holds no GS1 key"},
      {"urn:epc:id:sgtin:0614141.812345.6789", PELTA_EPC_UNKNOWN, 3, PELTA_EPC_E_SYNTAX, "neither an element string"},
  };
  for (const BadPlus &b : cases) {
    SCOPED_TRACE(b.text);
    pelta_epc_encoded e{};
    pelta_epc_error err{};
    EXPECT_EQ(pelta_epc_encode_plus(b.text, b.scheme, b.filter, &e, &err), b.code) << err.message;
    EXPECT_NE(std::string(err.message).find(b.says), std::string::npos) << err.message;
    EXPECT_EQ(e.length, 0u);
  }
}

// Random SGTIN+ and DSGTIN+ values, each serial in a random method that holds its characters,
// written here bit by bit from the methods' tables and decoded back.
struct Bits {
  std::vector<std::uint8_t> bytes;
  unsigned n = 0;
  void put(unsigned width, std::uint64_t v) {
    for (unsigned i = width; i-- > 0; ++n) {
      if (n % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1u) bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80u >> (n % 8)));
    }
  }
};

TEST(EpcPlus, RandomSerialsInEveryMethod) {
  std::mt19937_64 rng(24);
  const char *const sets[] = {"0123456789", "0123456789ABCDEF", "0123456789abcdef",
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
                              "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz",
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:0123456789"};
  const char *const code40 = "_ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:0123456789";  // index 0 is the pad
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    bool dated = round % 2 == 1;
    unsigned method = static_cast<unsigned>(rng() % 6);
    unsigned len = 1 + static_cast<unsigned>(rng() % 20);
    std::string serial;
    for (unsigned i = 0; i < len; ++i) serial += sets[method][rng() % std::strlen(sets[method])];
    std::string gtin;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
      int d = static_cast<int>(rng() % 10);
      gtin += static_cast<char>('0' + d);
      sum += d * (i % 2 == 0 ? 3 : 1);
    }
    gtin += static_cast<char>('0' + (10 - sum % 10) % 10);
    unsigned filter = static_cast<unsigned>(rng() % 8);
    Bits b;
    b.put(8, dated ? 0xFB : 0xF7);
    b.put(1, 0);
    b.put(3, filter);
    unsigned yy = static_cast<unsigned>(rng() % 100), mm = 1 + static_cast<unsigned>(rng() % 12),
             dd = static_cast<unsigned>(rng() % 29);
    if (dated) {
      b.put(4, 4);  // (17) expiration date
      b.put(7, yy);
      b.put(4, mm);
      b.put(5, dd);
    }
    for (char c : gtin) b.put(4, static_cast<unsigned>(c - '0'));
    b.put(3, method);
    b.put(5, len);
    switch (method) {
      case 0: {
        static const unsigned kBits[21] = {0, 4, 7, 10, 14, 17, 20, 24, 27, 30, 34, 37, 40, 44, 47, 50, 54, 57, 60, 64, 67};
        // The value in 67 bits at most, as the bits above 64 (hi) and the 64 below (lo).
        std::uint64_t hi = 0, lo = 0;
        for (char c : serial) {
          std::uint64_t low = (lo & 0xFFFFFFFFu) * 10 + static_cast<unsigned>(c - '0');
          std::uint64_t high = (lo >> 32) * 10 + (low >> 32);
          lo = (high << 32) | (low & 0xFFFFFFFFu);
          hi = hi * 10 + (high >> 32);
        }
        unsigned width = kBits[len];
        if (width > 64) b.put(width - 64, hi);
        b.put(width > 64 ? 64 : width, lo);
        break;
      }
      case 1:
      case 2:
        for (char c : serial) b.put(4, static_cast<std::uint64_t>(std::strchr(sets[method], c) - sets[method]));
        break;
      case 3:
        for (char c : serial) b.put(6, static_cast<std::uint64_t>(std::strchr(sets[3], c) - sets[3]));
        break;
      case 4:
        for (char c : serial) b.put(7, static_cast<unsigned char>(c));
        break;
      default:
        for (unsigned i = 0; i < len; i += 3) {
          unsigned idx[3] = {0, 0, 0};
          for (unsigned k = 0; k < 3 && i + k < len; ++k) {
            idx[k] = static_cast<unsigned>(std::strchr(code40, serial[i + k]) - code40);
          }
          b.put(16, 1600u * idx[0] + 40u * idx[1] + idx[2] + 1u);
        }
    }
    unsigned bits = b.n;
    while (b.n % 16 != 0) b.put(1, 0);
    pelta_epc_decoded d{};
    pelta_epc_error err{};
    ASSERT_EQ(pelta_epc_decode(b.bytes.data(), b.bytes.size(), PELTA_EPC_WANT_ALL, &d, &err), PELTA_EPC_OK)
        << err.message << " serial " << serial << " method " << method;
    EXPECT_EQ(d.bits, bits);
    EXPECT_EQ(d.filter, static_cast<int>(filter));
    ASSERT_EQ(d.field_count, dated ? 3u : 2u);
    EXPECT_EQ(std::string(d.fields[0].value), gtin);
    EXPECT_EQ(std::string(d.fields[1].value), serial) << "method " << method;
    std::string element = "(01)" + gtin + "(21)" + serial;
    if (dated) {
      char date[8];
      std::snprintf(date, sizeof date, "%02u%02u%02u", yy, mm, dd);
      EXPECT_STREQ(d.fields[2].value, date);
      element += std::string("(17)") + date;
    }
    EXPECT_EQ(std::string(d.element_string), element);
  }
}

TEST(EpcPlus, PcWordAndEveryTruncation) {
  // SSCC+ is 84 bits: six words, the PC word's length 6.
  const std::uint8_t sscc[12] = {0xF9, 0x00, 0x95, 0x20, 0x12, 0x34, 0x56, 0x78, 0x91, 0x23, 0x50, 0x00};
  pelta_epc_decoded d{};
  EXPECT_EQ(pelta_epc_decode_pc(0x3000, sscc, sizeof sscc, PELTA_EPC_WANT_ALL, &d, nullptr), PELTA_EPC_OK);
  EXPECT_STREQ(d.element_string, "(00)095201234567891235");
  for (const PlusExample &x : kPlusExamples) {
    pelta_epc_decoded full{};
    ASSERT_EQ(pelta_epc_decode_hex(x.hex, PELTA_EPC_WANT_ALL, &full, nullptr), PELTA_EPC_OK);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; x.hex[i] != '\0'; i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(x.hex + i, 2), nullptr, 16)));
    for (std::size_t n = 0; n < (x.bits + 7) / 8; ++n) {
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      pelta_epc_error err{};
      EXPECT_LT(pelta_epc_decode(cut.data(), cut.size(), PELTA_EPC_WANT_ALL, &d, &err), 0) << x.hex << " cut to " << n;
    }
  }
}

// Every prefix of every example decodes to an error or the EPC, never past its end (the
// sanitizer build watches the reads).
TEST(EpcBadInput, EveryTruncationIsAnError) {
  Gen g;
  for (int s = PELTA_EPC_SGTIN_96; s <= PELTA_EPC_ADI_VAR; ++s) {
    pelta_epc_encoded e = encode_ok(random_uri(static_cast<pelta_epc_scheme>(s), g), s == PELTA_EPC_GID_96 ? -1 : 1);
    unsigned min_bytes = (e.bits + 7) / 8;
    for (std::size_t n = 0; n < e.length; ++n) {
      std::vector<std::uint8_t> cut(e.epc, e.epc + n);
      pelta_epc_decoded d{};
      pelta_epc_error err{};
      int rc = pelta_epc_decode(cut.data(), cut.size(), PELTA_EPC_WANT_ALL, &d, &err);
      if (n < min_bytes) {
        EXPECT_LT(rc, 0) << e.scheme_name << " cut to " << n;
      }
    }
  }
}

// The one identifier of a tag: the pure-identity URI, or a '+' scheme's Digital Link cut to the
// EPC's own pairs (a lot of the +AIDC data leaves the path, dates go with the query).
TEST(EpcIdentifier, UriOrTheKeyOfTheDigitalLink) {
  const struct {
    const char *hex;
    const char *id;
  } rows[] = {
      {"3074257BF7194E4000001A85", "urn:epc:id:sgtin:0614141.812345.6789"},
      {"F7B795211411234538566CB0AFC420475782E5B3E000", "https://id.gs1.org/01/79521141123453/21/32a%2Fb"},
      {"FB342CDE795211411234538566CB0AFC4000", "https://id.gs1.org/01/79521141123453/21/32a%2Fb"},
  };
  for (const auto &r : rows) {
    pelta_epc_decoded d;
    pelta_epc_error err;
    ASSERT_EQ(pelta_epc_decode_hex(r.hex, PELTA_EPC_WANT_URI | PELTA_EPC_WANT_DIGITAL_LINK, &d, &err), PELTA_EPC_OK);
    char id[PELTA_EPC_TEXT_MAX];
    ASSERT_EQ(pelta_epc_identifier(&d, id, sizeof id, &err), PELTA_EPC_OK) << err.message;
    EXPECT_STREQ(id, r.id);
    EXPECT_STREQ(err.message, "");
    // Exactly its length plus the zero fits; one byte less writes nothing past size and gives "".
    const std::size_t n = std::strlen(r.id);
    std::vector<char> exact(n + 2, '#');
    EXPECT_EQ(pelta_epc_identifier(&d, exact.data(), n + 1, nullptr), PELTA_EPC_OK);
    EXPECT_STREQ(exact.data(), r.id);
    std::vector<char> small(n + 1, '#');
    EXPECT_EQ(pelta_epc_identifier(&d, small.data(), n, &err), PELTA_EPC_E_LENGTH);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[n], '#');
    EXPECT_NE(std::strstr(err.message, "identifier has"), nullptr) << err.message;
  }
}

TEST(EpcIdentifier, Refusals) {
  char id[PELTA_EPC_TEXT_MAX] = "x";
  pelta_epc_decoded d;
  pelta_epc_error err;
  EXPECT_EQ(pelta_epc_identifier(nullptr, id, sizeof id, &err), PELTA_EPC_E_ARGUMENT);
  EXPECT_STREQ(id, "");
  // A failed decode, and decodes without the text they need.
  EXPECT_LT(pelta_epc_decode_hex("FF00FF00", PELTA_EPC_WANT_ALL, &d, nullptr), 0);
  EXPECT_EQ(pelta_epc_identifier(&d, id, sizeof id, &err), PELTA_EPC_E_ARGUMENT);
  EXPECT_NE(std::strstr(err.message, "no EPC"), nullptr) << err.message;
  ASSERT_EQ(pelta_epc_decode_hex("3074257BF7194E4000001A85", PELTA_EPC_WANT_DIGITAL_LINK, &d, nullptr), PELTA_EPC_OK);
  EXPECT_EQ(pelta_epc_identifier(&d, id, sizeof id, &err), PELTA_EPC_E_ARGUMENT);
  EXPECT_NE(std::strstr(err.message, "PELTA_EPC_WANT_URI"), nullptr) << err.message;
  ASSERT_EQ(pelta_epc_decode_hex("F73795211411234538566CB0AFC4", PELTA_EPC_WANT_URI, &d, nullptr), PELTA_EPC_OK);
  EXPECT_EQ(pelta_epc_identifier(&d, id, sizeof id, &err), PELTA_EPC_E_ARGUMENT);
  EXPECT_NE(std::strstr(err.message, "PELTA_EPC_WANT_DIGITAL_LINK"), nullptr) << err.message;
  // An ISO/IEC 15961 UII has no EPC identifier.
  const std::uint8_t uii[] = {0x12, 0x34};
  ASSERT_EQ(pelta_epc_decode_pc(0x0900, uii, sizeof uii, PELTA_EPC_WANT_ALL, &d, nullptr), PELTA_EPC_ISO_UII);
  EXPECT_EQ(pelta_epc_identifier(&d, id, sizeof id, &err), PELTA_EPC_ISO_UII);
  EXPECT_STREQ(id, "");
}

TEST(EpcApi, Names) {
  EXPECT_STREQ(pelta_epc_strerror(PELTA_EPC_E_CHECK_DIGIT), "check digit does not match");
  EXPECT_STREQ(pelta_epc_version(), "0.2.0");
  EXPECT_EQ(pelta_epc_pc_word(96), 0x3000);
  EXPECT_EQ(pelta_epc_pc_word(198), 0x6800);
  EXPECT_EQ(pelta_epc_pc_word(1000), 0);
}

}  // namespace
