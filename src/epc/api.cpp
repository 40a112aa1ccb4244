// The C ABI of the EPC library: argument checks, the length rules of the PC word, and the choice
// of scheme on encode.
#include "epc/forms.h"
#include "epc/plus.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelta::epc {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

struct HexValue {
  signed char v[256] = {};
  constexpr HexValue() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      v['a' + i] = static_cast<signed char>(10 + i);
      v['A' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexValue kHexValue;

void to_hex(const std::uint8_t *bytes, std::size_t n, char *out) {
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

void reset(pelta_epc_decoded &out) {
  out.scheme = PELTA_EPC_UNKNOWN;
  out.scheme_name = "";
  out.bits = 0;
  out.filter = -1;
  out.partition = -1;
  out.field_count = 0;
  out.has_pc = 0;
  out.pc = 0;
  out.umi = out.xi = out.toggle = 0;
  out.afi = -1;
  out.uri[0] = out.tag_uri[0] = out.element_string[0] = out.digital_link[0] = '\0';
  out.uii_hex[0] = '\0';
  out.aidc = 0;
  out.ai_count = 0;
}

int start(pelta_epc_error *error) {
  if (error != nullptr) {
    error->code = PELTA_EPC_OK;
    error->message[0] = '\0';
  }
  return PELTA_EPC_OK;
}

// The fields and texts of the UII; extra_words: whole words after the encoding that the PC word
// announces (they must be zero, which decode_binary checks).
int decode_into(const std::uint8_t *uii, std::size_t length, bool from_pc, unsigned want, pelta_epc_decoded &out,
                const Error &err) {
  if (length != 0 && is_decoded_plus(uii[0])) {
    unsigned bits = 0;
    if (int rc = decode_plus(uii, length, want, out, bits, err); rc != PELTA_EPC_OK) {
      out.field_count = out.ai_count = 0;
      out.element_string[0] = out.digital_link[0] = '\0';
      return rc;
    }
    std::size_t words_bytes = (bits + 15u) / 16u * 2u;
    if (!from_pc && length > words_bytes) {
      return err.fail(PELTA_EPC_E_LENGTH, "%s is %u bits (%zu bytes in whole words), the UII has %zu bytes",
                      out.scheme_name, bits, words_bytes, length);
    }
    out.bits = bits;
    return PELTA_EPC_OK;
  }
  Fields f;
  unsigned bits = 0;
  if (int rc = decode_binary(uii, length, f, bits, err); rc != PELTA_EPC_OK) return rc;
  std::size_t words_bytes = (bits + 15u) / 16u * 2u;
  if (!from_pc && length > words_bytes) {
    return err.fail(PELTA_EPC_E_LENGTH, "%s is %u bits (%zu bytes in whole words), the UII has %zu bytes",
                    f.scheme->name, bits, words_bytes, length);
  }
  out.scheme = f.scheme->id;
  out.scheme_name = f.scheme->name;
  out.bits = bits;
  out.filter = f.filter;
  out.partition = f.partition;
  unsigned n = 0;
  const char *const *names = field_names(f.scheme->family, n);
  out.field_count = f.count;
  for (unsigned i = 0; i < f.count; ++i) {
    out.fields[i].name = names[i];
    static_assert(sizeof out.fields[i].value == sizeof f.v[i].s);
    std::memcpy(out.fields[i].value, f.v[i].s, sizeof f.v[i].s);
    out.fields[i].value[f.v[i].n] = '\0';
  }
  return write_texts(f, want, out, err);
}

}  // namespace
}  // namespace pelta::epc

using namespace pelta::epc;

extern "C" {

PELTA_EPC_API int pelta_epc_decode(const uint8_t *uii, size_t length, unsigned want, pelta_epc_decoded *out,
                                   pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (out == nullptr || (uii == nullptr && length != 0)) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  reset(*out);
  if (length > PELTA_EPC_MAX_BYTES) {
    return err.fail(PELTA_EPC_E_LENGTH, "the UII has %zu bytes, more than the %d a PC word can announce", length,
                    PELTA_EPC_MAX_BYTES);
  }
  int rc = decode_into(uii, length, false, want, *out, err);
  if (rc != PELTA_EPC_OK || (want & PELTA_EPC_WANT_HEX)) to_hex(uii, length, out->uii_hex);
  return rc;
}

PELTA_EPC_API int pelta_epc_decode_pc(uint16_t pc, const uint8_t *uii, size_t length, unsigned want,
                                      pelta_epc_decoded *out, pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (out == nullptr || (uii == nullptr && length != 0)) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  reset(*out);
  out->has_pc = 1;
  out->pc = pc;
  out->umi = (pc >> 10) & 1u;
  out->xi = (pc >> 9) & 1u;
  out->toggle = (pc >> 8) & 1u;
  unsigned words = pc >> 11;
  if (length != words * 2u) {
    return err.fail(PELTA_EPC_E_LENGTH, "the PC word 0x%04X announces %u words (%u bytes), the UII has %zu bytes", pc,
                    words, words * 2u, length);
  }
  if (out->toggle) {
    to_hex(uii, length, out->uii_hex);
    // ISO/IEC 15961: the low byte is the AFI and the UII is not an EPC; nothing more is read from it.
    out->afi = pc & 0xFF;
    out->scheme = PELTA_EPC_ISO_15961;
    out->scheme_name = "iso-15961";
    out->bits = words * 16u;
    return PELTA_EPC_ISO_UII;
  }
  int rc = decode_into(uii, length, true, want, *out, err);
  if (rc != PELTA_EPC_OK || (want & PELTA_EPC_WANT_HEX)) to_hex(uii, length, out->uii_hex);
  return rc;
}

PELTA_EPC_API int pelta_epc_decode_hex(const char *hex, unsigned want, pelta_epc_decoded *out,
                                       pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (hex == nullptr || out == nullptr) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  reset(*out);
  std::uint8_t bytes[PELTA_EPC_MAX_BYTES];
  std::size_t n = 0;
  int half = -1;
  std::size_t i = 0;
  if (hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) i = 2;
  for (; hex[i] != '\0'; ++i) {
    char c = hex[i];
    int v = kHexValue.v[static_cast<unsigned char>(c)];
    if (v < 0) {
      if ((c == ' ' || c == ':' || c == '-') && half < 0) continue;
      return err.fail(PELTA_EPC_E_SYNTAX, "the hex text has %s at offset %zu", CharName(c).s, i);
    }
    if (half < 0) {
      half = v;
    } else {
      if (n == PELTA_EPC_MAX_BYTES) {
        return err.fail(PELTA_EPC_E_LENGTH, "the hex text holds more than %d bytes", PELTA_EPC_MAX_BYTES);
      }
      bytes[n++] = static_cast<std::uint8_t>(half * 16 + v);
      half = -1;
    }
  }
  if (half >= 0) return err.fail(PELTA_EPC_E_SYNTAX, "the hex text has an odd number of digits");
  return pelta_epc_decode(bytes, n, want, out, error);
}

PELTA_EPC_API int pelta_epc_encode(const char *text, const pelta_epc_encode_options *options,
                                   pelta_epc_encoded *out, pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (text == nullptr || out == nullptr) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  pelta_epc_encode_options opt{-1, 0, 0};
  if (options != nullptr) opt = *options;
  std::memset(out, 0, sizeof *out);
  out->scheme_name = "";
  std::size_t len = std::strlen(text);
  if (len > 4 * PELTA_EPC_TEXT_MAX) return err.fail(PELTA_EPC_E_SYNTAX, "the text has %zu characters, too many for an EPC", len);
  if (opt.filter < -1 || opt.filter > 63) return err.fail(PELTA_EPC_E_ARGUMENT, "filter %d is out of range", opt.filter);

  Parsed parsed;
  if (int rc = parse_text(std::string_view(text, len), opt.company_prefix_digits, parsed, err); rc != PELTA_EPC_OK) {
    return rc;
  }
  int filter = parsed.filter;
  if (opt.filter >= 0) {
    if (filter >= 0 && filter != opt.filter) {
      return err.fail(PELTA_EPC_E_ARGUMENT, "the tag URI says filter %d, the options say %d", filter, opt.filter);
    }
    filter = opt.filter;
  }
  if (filter < 0) filter = 0;

  const Scheme *single[1] = {parsed.scheme};
  unsigned count = 1;
  const Scheme *const *candidates = single;
  if (parsed.scheme == nullptr) candidates = schemes_of(parsed.family, count);
  if (opt.bits != 0) {
    const Scheme *pick = nullptr;
    for (unsigned i = 0; i < count; ++i) {
      if (candidates[i]->bits == opt.bits || (candidates[i]->bits == 0 && pick == nullptr)) pick = candidates[i];
    }
    if (pick == nullptr) {
      return err.fail(PELTA_EPC_E_ARGUMENT, "no %s scheme has %u bits", parsed.scheme != nullptr ? parsed.scheme->name : family_name(parsed.family), opt.bits);
    }
    single[0] = pick;
    candidates = single;
    count = 1;
  }
  int rc = PELTA_EPC_E_ARGUMENT;
  for (unsigned i = 0; i < count; ++i) {
    Fields f = parsed.fields;
    f.scheme = candidates[i];
    f.filter = candidates[i]->steps[0].seg == Seg::filter ? filter : -1;
    if (f.filter < 0 && opt.filter > 0) {
      return err.fail(PELTA_EPC_E_ARGUMENT, "%s has no filter", candidates[i]->name);
    }
    std::memset(out->epc, 0, sizeof out->epc);
    unsigned bits = 0;
    rc = encode_binary(f, out->epc, bits, err);
    if (rc != PELTA_EPC_OK) continue;
    if (opt.bits != 0 && bits > opt.bits) {
      return err.fail(PELTA_EPC_E_RANGE, "%s takes %u bits here, more than the %u asked for", f.scheme->name, bits, opt.bits);
    }
    out->scheme = f.scheme->id;
    out->scheme_name = f.scheme->name;
    out->bits = bits;
    out->length = (bits + 15u) / 16u * 2u;
    out->pc = pelta_epc_pc_word(bits);
    to_hex(out->epc, out->length, out->hex);
    start(error);
    return PELTA_EPC_OK;
  }
  std::memset(out->epc, 0, sizeof out->epc);
  return rc;
}

PELTA_EPC_API int pelta_epc_encode_plus(const char *text, pelta_epc_scheme scheme, int filter, pelta_epc_encoded *out,
                                        pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (text == nullptr || out == nullptr) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  std::memset(out, 0, sizeof *out);
  out->scheme_name = "";
  std::size_t len = std::strlen(text);
  if (len > 4 * PELTA_EPC_TEXT_MAX) return err.fail(PELTA_EPC_E_SYNTAX, "the text has %zu characters, too many for an EPC", len);
  if (int rc = encode_plus(std::string_view(text, len), scheme, filter, *out, err); rc != PELTA_EPC_OK) {
    std::memset(out, 0, sizeof *out);
    out->scheme_name = "";
    return rc;
  }
  out->length = (out->bits + 15u) / 16u * 2u;
  out->pc = pelta_epc_pc_word(out->bits);
  to_hex(out->epc, out->length, out->hex);
  return PELTA_EPC_OK;
}

PELTA_EPC_API int pelta_epc_identifier(const pelta_epc_decoded *decoded, char *out, size_t size,
                                       pelta_epc_error *error) {
  start(error);
  Error err{error};
  if (out != nullptr && size > 0) out[0] = '\0';
  if (decoded == nullptr || out == nullptr) return err.fail(PELTA_EPC_E_ARGUMENT, "a null pointer was passed");
  if (decoded->scheme == PELTA_EPC_ISO_15961) return PELTA_EPC_ISO_UII;
  if (decoded->scheme == PELTA_EPC_UNKNOWN) {
    return err.fail(PELTA_EPC_E_ARGUMENT, "the decode holds no EPC (it failed or was not made)");
  }
  const bool plus = decoded->scheme >= PELTA_EPC_SGTIN_PLUS && decoded->scheme <= PELTA_EPC_ITIP_PLUS;
  char id[PELTA_EPC_TEXT_MAX];
  std::size_t n = 0;
  if (!plus) {
    if (decoded->uri[0] == '\0') {
      return err.fail(PELTA_EPC_E_ARGUMENT, "the decode was made without PELTA_EPC_WANT_URI");
    }
    n = strnlen(decoded->uri, sizeof decoded->uri - 1);
    std::memcpy(id, decoded->uri, n);
  } else {
    if (decoded->digital_link[0] == '\0') {
      return err.fail(PELTA_EPC_E_ARGUMENT, "the decode of a '+' scheme was made without PELTA_EPC_WANT_DIGITAL_LINK");
    }
    // The Digital Link up to its query, as "https://host" then "/AI/VALUE" pairs. The EPC's own AIs
    // never repeat in its +AIDC data, and a value is %-escaped, so it holds no '/'.
    std::string_view link(decoded->digital_link, strnlen(decoded->digital_link, sizeof decoded->digital_link - 1));
    link = link.substr(0, link.find('?'));
    const std::size_t scheme_end = link.find("://");
    const std::size_t path_start =
        scheme_end == std::string_view::npos ? link.size() : std::min(link.find('/', scheme_end + 3), link.size());
    std::memcpy(id, link.data(), path_start);
    n = path_start;
    std::string_view path = link.substr(path_start);
    while (!path.empty()) {
      const std::size_t a = path.find('/', 1);
      const std::size_t v = a == std::string_view::npos ? path.size() : std::min(path.find('/', a + 1), path.size());
      const std::string_view pair = path.substr(0, v);
      const std::string_view ai = pair.substr(1, (a == std::string_view::npos ? pair.size() : a) - 1);
      bool aidc = false;
      for (unsigned i = 0; i < decoded->ai_count && i < PELTA_EPC_MAX_AIS && !aidc; ++i) {
        aidc = ai == decoded->ais[i].ai;
      }
      if (!aidc) {
        std::memcpy(id + n, pair.data(), pair.size());
        n += pair.size();
      }
      path.remove_prefix(pair.size());
    }
  }
  if (n >= size) {
    return err.fail(PELTA_EPC_E_LENGTH, "the identifier has %zu characters, more than the %zu that fit in size %zu", n,
                    size == 0 ? std::size_t{0} : size - 1, size);
  }
  std::memcpy(out, id, n);
  out[n] = '\0';
  return PELTA_EPC_OK;
}

PELTA_EPC_API uint16_t pelta_epc_pc_word(unsigned bits) {
  unsigned words = (bits + 15u) / 16u;
  if (words > 31) return 0;
  return static_cast<uint16_t>(words << 11);
}

PELTA_EPC_API const char *pelta_epc_strerror(int code) {
  switch (code) {
    case PELTA_EPC_OK: return "success";
    case PELTA_EPC_ISO_UII: return "an ISO/IEC 15961 UII, not an EPC";
    case PELTA_EPC_E_ARGUMENT: return "invalid argument";
    case PELTA_EPC_E_LENGTH: return "length does not match";
    case PELTA_EPC_E_HEADER: return "unknown EPC scheme";
    case PELTA_EPC_E_PARTITION: return "invalid partition";
    case PELTA_EPC_E_RANGE: return "value out of range";
    case PELTA_EPC_E_CHARACTER: return "character not allowed";
    case PELTA_EPC_E_CHECK_DIGIT: return "check digit does not match";
    case PELTA_EPC_E_SYNTAX: return "malformed text";
    case PELTA_EPC_E_ESCAPE: return "malformed or disallowed escape";
    case PELTA_EPC_E_PADDING: return "bits that must be zero are not";
    case PELTA_EPC_E_NEEDS_PREFIX: return "the company prefix length is needed";
    default: return "unknown result code";
  }
}

PELTA_EPC_API const char *pelta_epc_version(void) { return PELTA_EPC_VERSION; }

}  // extern "C"
