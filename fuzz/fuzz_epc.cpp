// libFuzzer target: the EPC library's decoders and text parsers.
//
// Input layout: byte 0 picks the entry point (low two bits): 0 the UII bytes alone, 1 a PC word
// (bytes 1-2, big-endian) and the UII after it, 2 a text to encode (byte 1: the company prefix
// length for element strings and Digital Links, low 4 bits; and the bits asked for, high 4 bits,
// an index into a table), 3 hex text to decode. The rest is the input, copied to a buffer of its
// own size so that the sanitizer sees any read past it.
//
// What stops it: a result code outside the enum; a failure without a sentence; a text not ended
// inside its buffer; a decode whose tag URI does not encode back to the same bytes, or whose
// URI does not decode again to itself; an encode whose bytes do not decode, or decode to another
// tag URI than encodes them; a '+' EPC whose Digital Link does not encode to bytes that decode
// to it again. A text to encode is also given to the '+' encoder, whose bytes must decode and
// whose Digital Link must go round the same way.
#include <pelta/epc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void broken(const char *what, const char *detail) {
  std::fprintf(stderr, "fuzz_epc: %s: %s\n", what, detail);
  std::abort();
}

void check_code(int rc, const pelta_epc_error &err) {
  if (rc < PELTA_EPC_E_NEEDS_PREFIX || rc > PELTA_EPC_ISO_UII) broken("unknown result code", err.message);
  if (rc < 0 && (err.code != rc || err.message[0] == '\0')) broken("a failure without its sentence", "");
  if (std::memchr(err.message, '\0', sizeof err.message) == nullptr) broken("the message is not ended", "");
}

void check_ended(const pelta_epc_decoded &d) {
  for (const char *t : {d.uri, d.tag_uri, d.element_string, d.digital_link}) {
    if (std::memchr(t, '\0', PELTA_EPC_TEXT_MAX) == nullptr) broken("a text is not ended", d.uii_hex);
  }
  for (unsigned i = 0; i < d.field_count; ++i) {
    if (std::memchr(d.fields[i].value, '\0', PELTA_EPC_VALUE_MAX) == nullptr) broken("a field is not ended", d.uii_hex);
  }
  if (d.ai_count > PELTA_EPC_MAX_AIS) broken("too many AIs", d.uii_hex);
  for (unsigned i = 0; i < d.ai_count; ++i) {
    if (std::memchr(d.ais[i].ai, '\0', sizeof d.ais[i].ai) == nullptr ||
        std::memchr(d.ais[i].value, '\0', sizeof d.ais[i].value) == nullptr) {
      broken("an AI is not ended", d.uii_hex);
    }
  }
}

pelta_epc_scheme plus_scheme(const pelta_epc_decoded &d) {
  return d.scheme == PELTA_EPC_DSGTIN_PLUS ? PELTA_EPC_DSGTIN_PLUS : PELTA_EPC_UNKNOWN;
}

// A '+' EPC's Digital Link encodes; its bytes decode to the same Digital Link, and encode from it
// again to the same bytes. (The Digital Link, not the element string: a value may hold "(10)",
// which an element string cannot tell from an AI.)
void plus_round_trip(const pelta_epc_decoded &d) {
  pelta_epc_encoded e;
  pelta_epc_error err;
  int rc = pelta_epc_encode_plus(d.digital_link, plus_scheme(d), d.filter, &e, &err);
  check_code(rc, err);
  if (rc != PELTA_EPC_OK) broken("a decoded '+' Digital Link does not encode", err.message);
  pelta_epc_decoded again;
  rc = pelta_epc_decode_pc(e.pc, e.epc, e.length, PELTA_EPC_WANT_ALL, &again, &err);
  if (rc != PELTA_EPC_OK) broken("a '+' encoding does not decode", err.message);
  if (std::strcmp(again.digital_link, d.digital_link) != 0) broken("a '+' encoding decodes to another Digital Link", d.digital_link);
  pelta_epc_encoded twice;
  rc = pelta_epc_encode_plus(again.digital_link, plus_scheme(again), again.filter, &twice, &err);
  if (rc != PELTA_EPC_OK || std::strcmp(twice.hex, e.hex) != 0) broken("a '+' Digital Link encodes to other bytes", e.hex);
}

// A decoded EPC encodes back from its tag URI to the same encoding, and its URI decodes again.
// The '+' schemes have no tag URI: their Digital Link goes round instead.
void round_trip(const pelta_epc_decoded &d, const std::uint8_t *uii) {
  if (d.scheme >= PELTA_EPC_SGTIN_PLUS) {
    if (d.tag_uri[0] != '\0' || d.uri[0] != '\0') broken("a '+' scheme has an EPC URI", d.uri);
    if (d.element_string[0] != '(' || std::strncmp(d.digital_link, "https://id.gs1.org/", 19) != 0) {
      broken("a '+' scheme has no element string or Digital Link", d.element_string);
    }
    char id[PELTA_EPC_TEXT_MAX];
    pelta_epc_error err;
    if (pelta_epc_identifier(&d, id, sizeof id, &err) != PELTA_EPC_OK || std::strncmp(id, "https://id.gs1.org/", 19) != 0 ||
        std::strchr(id, '?') != nullptr || std::strlen(id) > std::strlen(d.digital_link)) {
      broken("a '+' scheme's identifier is not the key of its Digital Link", id);
    }
    plus_round_trip(d);
    return;
  }
  pelta_epc_encoded e;
  pelta_epc_error err;
  int rc = pelta_epc_encode(d.tag_uri, nullptr, &e, &err);
  check_code(rc, err);
  if (rc != PELTA_EPC_OK) broken("a decoded tag URI does not encode", d.tag_uri);
  if (e.bits != d.bits || std::memcmp(e.epc, uii, (d.bits + 7) / 8) != 0) broken("the tag URI encodes to other bytes", d.tag_uri);
  pelta_epc_decoded again;
  rc = pelta_epc_decode(e.epc, e.length, PELTA_EPC_WANT_ALL, &again, &err);
  if (rc != PELTA_EPC_OK || std::strcmp(again.uri, d.uri) != 0) broken("the encoding decodes to another URI", d.uri);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  unsigned mode = data[0] & 3u;
  std::size_t skip = mode == 1 || mode == 2 ? 3 : 1;
  if (size < skip) return 0;
  std::vector<std::uint8_t> input(data + skip, data + size);
  pelta_epc_decoded d;
  pelta_epc_error err;
  int rc = 0;
  switch (mode) {
    case 0:
      rc = pelta_epc_decode(input.data(), input.size(), PELTA_EPC_WANT_ALL, &d, &err);
      break;
    case 1: {
      auto pc = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
      rc = pelta_epc_decode_pc(pc, input.data(), input.size(), PELTA_EPC_WANT_ALL, &d, &err);
      break;
    }
    case 2: {
      static const unsigned kBits[16] = {0, 96, 110, 170, 174, 195, 198, 202, 212, 224, 434, 64, 128, 256, 1, 1000};
      input.push_back(0);
      pelta_epc_encode_options opt{-1, kBits[data[1] >> 4], data[1] & 15u};
      pelta_epc_encoded e;
      rc = pelta_epc_encode(reinterpret_cast<const char *>(input.data()), &opt, &e, &err);
      check_code(rc, err);
      if (rc == PELTA_EPC_OK) {
        if (e.pc != pelta_epc_pc_word(e.bits) || e.length != (e.bits + 15) / 16 * 2) broken("PC word or length", e.hex);
        rc = pelta_epc_decode_pc(e.pc, e.epc, e.length, PELTA_EPC_WANT_ALL, &d, &err);
        if (rc != PELTA_EPC_OK) broken("an encoding does not decode", err.message);
        check_ended(d);
        round_trip(d, e.epc);
      }
      rc = pelta_epc_encode_plus(reinterpret_cast<const char *>(input.data()), PELTA_EPC_UNKNOWN, data[1] & 7, &e, &err);
      check_code(rc, err);
      if (rc == PELTA_EPC_OK) {
        if (e.pc != pelta_epc_pc_word(e.bits) || e.length != (e.bits + 15) / 16 * 2) broken("'+' PC word or length", e.hex);
        rc = pelta_epc_decode_pc(e.pc, e.epc, e.length, PELTA_EPC_WANT_ALL, &d, &err);
        if (rc != PELTA_EPC_OK) broken("a '+' encoding does not decode", err.message);
        check_ended(d);
        plus_round_trip(d);
      }
      return 0;
    }
    default:
      input.push_back(0);
      rc = pelta_epc_decode_hex(reinterpret_cast<const char *>(input.data()), PELTA_EPC_WANT_ALL, &d, &err);
      break;
  }
  check_code(rc, err);
  check_ended(d);
  if (rc == PELTA_EPC_OK && mode != 3) round_trip(d, mode == 1 ? input.data() : input.data());
  return 0;
}
