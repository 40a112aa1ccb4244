// The '+' schemes of TDS 2.x with their +AIDC data, decoded and encoded.
#pragma once

#include "epc/schemes.h"

namespace pelta::epc {

// Encodes an element string or Digital Link as a '+' scheme (PELTA_EPC_UNKNOWN: the key's) into
// out (zeroed here): scheme, scheme_name, bits and epc; the caller fills length, pc and hex.
int encode_plus(std::string_view text, pelta_epc_scheme scheme, int filter, pelta_epc_encoded &out, const Error &err);

}  // namespace pelta::epc
