// EPC tag data for the tools: the pure-identity URI of a tag report, and a decode as JSON, on
// libpelta-epc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <pelta/epc.h>

namespace client {

// The pure-identity URI of a UII with its PC word when it decodes as an EPC; empty otherwise (an
// ISO/IEC 15961 UII, a header of no EPC scheme, a length the PC word does not announce).
std::string EpcUri(uint16_t pc, const uint8_t* uii, size_t length);

// A decode as JSON: scheme, the four texts (those a scheme has), filter, partition and fields; for
// an ISO UII the AFI and the UII.
template <typename Json> Json EpcJson(const pelta_epc_decoded& d)
{
    Json j{{"scheme", d.scheme_name}};
    if (d.scheme == PELTA_EPC_ISO_15961) {
        j["afi"] = d.afi;
        j["uii"] = d.uii_hex;
        return j;
    }
    j["uri"] = d.uri;
    j["tag_uri"] = d.tag_uri;
    if (d.element_string[0] != '\0') {
        j["element_string"] = d.element_string;
        j["digital_link"] = d.digital_link;
    }
    if (d.filter >= 0) {
        j["filter"] = d.filter;
    }
    if (d.partition >= 0) {
        j["partition"] = d.partition;
    }
    Json fields = Json::object();
    for (unsigned i = 0; i < d.field_count; ++i) {
        fields[d.fields[i].name] = d.fields[i].value;
    }
    j["fields"] = fields;
    j["bits"] = d.bits;
    j["hex"] = d.uii_hex;
    return j;
}

}  // namespace client
