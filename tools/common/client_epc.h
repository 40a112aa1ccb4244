// EPC tag data for the tools: the pure-identity URI of a tag report, and a decode as JSON, on
// libpelta-epc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <pelta/epc.h>

namespace client {

// The identifier of a UII with its PC word when it decodes as an EPC: its pure-identity URI, or for
// a '+' scheme (which has none) its GS1 Digital Link URI without the query and without the +AIDC
// data, the form EPCIS takes. Empty otherwise (an ISO/IEC 15961 UII, a header of no EPC scheme, a
// length the PC word does not announce).
std::string EpcUri(uint16_t pc, const uint8_t* uii, size_t length);
// The same from the UII's hexadecimal digits alone.
std::string EpcUri(const std::string& uiiHex);
// The identifier of a decode made with at least PELTA_EPC_WANT_URI and PELTA_EPC_WANT_DIGITAL_LINK.
std::string EpcIdentifier(const pelta_epc_decoded& d);

// The '+' scheme named on a command line: "auto" (the one of the text's key) or a name such as
// sgtin+ or dsgtin+ (any case); false for any other word.
bool PlusSchemeByName(const std::string& name, pelta_epc_scheme& out);

// Encodes a text as the console's epc encode and tag write-epc do: as a '+' scheme when plus is
// set ("auto" or a name), else with filter (-1: the tag URI's), bits and the company prefix's
// digits. On failure returns the sentence to show, with what to give when the prefix is missing.
std::string EncodeText(const std::string& text, int filter, unsigned bits, unsigned gcpLength,
                       const std::string& plus, pelta_epc_encoded& e);

// A decode as JSON: scheme, id (the tag's identifier, as EpcIdentifier gives it), the four texts (those a scheme has), filter, partition, fields and the
// +AIDC data of a '+' scheme (aidc: AI to value, in the order of the tag); for an ISO UII the AFI
// and the UII.
template <typename Json> Json EpcJson(const pelta_epc_decoded& d)
{
    Json j{{"scheme", d.scheme_name}};
    if (std::string id = EpcIdentifier(d); !id.empty()) {
        j["id"] = std::move(id);
    }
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
    if (d.aidc != 0) {
        Json aidc = Json::object();
        for (unsigned i = 0; i < d.ai_count; ++i) {
            aidc[d.ais[i].ai] = d.ais[i].value;
        }
        j["aidc"] = aidc;
    }
    j["bits"] = d.bits;
    j["hex"] = d.uii_hex;
    return j;
}

}  // namespace client
