// The text forms of an EPC: pure-identity URI, tag URI, GS1 element string and GS1 Digital Link,
// written from fields and parsed back into them.
#pragma once

#include "epc/schemes.h"

namespace pelta::epc {

// Writes the texts asked for (PELTA_EPC_WANT_*) into out; the others are left empty.
int write_texts(const Fields &f, unsigned want, pelta_epc_decoded &out, const Error &err);

// What a text names: the family, the scheme and filter when a tag URI gives them, and the fields.
struct Parsed {
  Family family = Family::sgtin;
  const Scheme *scheme = nullptr;
  int filter = -1;
  Fields fields;
};

// Parses a pure-identity URI, a tag URI, an element string or a Digital Link URI. The last two
// need the company prefix's length in digits (0: unknown).
int parse_text(std::string_view text, unsigned company_prefix_digits, Parsed &out, const Error &err);

}  // namespace pelta::epc
