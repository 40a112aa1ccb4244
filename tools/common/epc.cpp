#include "client_epc.h"

namespace client {

std::string EpcUri(uint16_t pc, const uint8_t* uii, size_t length)
{
    pelta_epc_decoded d;
    if (pelta_epc_decode_pc(pc, uii, length, PELTA_EPC_WANT_URI, &d, nullptr) != PELTA_EPC_OK) {
        return {};
    }
    return d.uri;
}

}  // namespace client
