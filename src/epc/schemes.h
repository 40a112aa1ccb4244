// The EPC binary schemes as tables: header, length, partition table and the segments that follow
// the header, each with its bit width and its digits or characters.
#pragma once

#include "epc/text.h"

#include <cstdint>

namespace pelta::epc {

// The identifier families of the pure-identity URI (urn:epc:id:<family>:...).
enum class Family : std::uint8_t { sgtin, sscc, sgln, grai, giai, gsrn, gsrnp, gdti, cpi, sgcn, itip, gid, usdod, adi };

// How a segment is coded.
enum class Seg : std::uint8_t {
  end,
  filter,     // bits: the filter value
  pair,       // partition (3 bits), company prefix and the second field, from the partition table
  integer,    // bits, digits = the most decimal digits (0: any that fit); no leading zeros
  digits,     // bits, digits = exact zero-padded width
  str7,       // bits, digits = the most characters; 7-bit set-82 characters, zero-padded
  numstr,     // bits, digits = the most digits; decimal digits after a leading '1'
  reserved,   // bits that are zero
  cage8,      // 48 bits: CAGE (space + 5) or DoDAAC (6) in 8-bit ASCII
  cage6,      // 36 bits: the same in 6-bit characters
  adi_part,   // 6-bit characters ended by 000000, 0..digits characters
  adi_serial  // 6-bit characters ended by 000000, 1..digits characters; '#' may come first
};

// The kind of the partition's second field.
enum class Ref : std::uint8_t { none, digits, integer, str7, str6 };

struct Step {
  Seg seg;
  std::uint8_t bits;
  std::uint8_t digits;
  std::uint8_t min = 0;  // digits: the smallest value (ITIP's piece and total count from 1)
};

struct PartitionRow {
  std::uint8_t cp_bits, cp_digits, ref_bits, ref_digits;
};

struct Scheme {
  pelta_epc_scheme id;
  const char *name;        // the tag URI's scheme name: "sgtin-96"
  std::uint8_t header;
  std::uint16_t bits;      // the fixed length; 0 for the variable-length schemes
  std::uint16_t max_bits;  // the longest encoding
  Family family;
  const PartitionRow *partitions;  // 7 rows, or null
  Ref ref;
  Step steps[6];
};

const Scheme *scheme_by_header(std::uint8_t header);
const Scheme *scheme_by_name(std::string_view name);
// The schemes of a family, shortest first; count written to n.
const Scheme *const *schemes_of(Family f, unsigned &n);
const char *family_name(Family f);
// "urn:epc:id:<family>:", in storage of which kPrefixRoom bytes may be read.
constexpr std::size_t kPrefixRoom = 24;
std::string_view pure_prefix(Family f);
bool family_by_name(std::string_view name, Family &f);
// The field names of a family's pure-identity URI, in order; count written to n.
const char *const *field_names(Family f, unsigned &n);

// The fields of one EPC: filter, partition and the URI's fields in order (unescaped).
struct Fields {
  const Scheme *scheme = nullptr;
  int filter = -1;
  int partition = -1;
  unsigned count = 0;
  unsigned strings = 0;  // bit i: field i is a string, whose URI form may need escapes
  Value v[PELTA_EPC_MAX_FIELDS];
};

// Decodes the binary encoding (bytes: the UII) into fields; bits_used gets the encoding's length.
int decode_binary(const std::uint8_t *bytes, std::size_t length, Fields &f, unsigned &bits_used, const Error &err);
// True when header starts a '+' scheme of TDS 2.x (0xF0 to 0xFB).
bool is_decoded_plus(std::uint8_t header);
// Decodes a '+' scheme (is_decoded_plus(bytes[0])) into out: scheme, filter, fields, +AIDC data
// and, as asked for in want, the element string and the Digital Link; bits_used gets the length.
int decode_plus(const std::uint8_t *bytes, std::size_t length, unsigned want, pelta_epc_decoded &out,
                unsigned &bits_used, const Error &err);
// Encodes fields under f.scheme (filter and fields set) into out (zeroed, PELTA_EPC_MAX_BYTES).
int encode_binary(const Fields &f, std::uint8_t *out, unsigned &bits_used, const Error &err);

}  // namespace pelta::epc
