#include "client_epc.h"

#include <fmt/format.h>

#include <cctype>

namespace client {

bool PlusSchemeByName(const std::string& name, pelta_epc_scheme& out)
{
    static const std::pair<const char*, pelta_epc_scheme> kNames[] = {
        {"auto", PELTA_EPC_UNKNOWN},          {"sgtin+", PELTA_EPC_SGTIN_PLUS}, {"dsgtin+", PELTA_EPC_DSGTIN_PLUS},
        {"sscc+", PELTA_EPC_SSCC_PLUS},       {"sgln+", PELTA_EPC_SGLN_PLUS},   {"grai+", PELTA_EPC_GRAI_PLUS},
        {"giai+", PELTA_EPC_GIAI_PLUS},       {"gsrn+", PELTA_EPC_GSRN_PLUS},   {"gsrnp+", PELTA_EPC_GSRNP_PLUS},
        {"gdti+", PELTA_EPC_GDTI_PLUS},       {"cpi+", PELTA_EPC_CPI_PLUS},     {"sgcn+", PELTA_EPC_SGCN_PLUS},
        {"itip+", PELTA_EPC_ITIP_PLUS}};
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& [n, id] : kNames) {
        if (lower == n) {
            out = id;
            return true;
        }
    }
    return false;
}

std::string EncodeText(const std::string& text, int filter, unsigned bits, unsigned gcpLength,
                       const std::string& plus, pelta_epc_encoded& e)
{
    pelta_epc_error err;
    if (!plus.empty()) {
        pelta_epc_scheme scheme = PELTA_EPC_UNKNOWN;
        if (!PlusSchemeByName(plus, scheme)) {
            return fmt::format("--plus takes auto or a '+' scheme (sgtin+, dsgtin+, sscc+, ...), not '{}'", plus);
        }
        if (bits != 0 || gcpLength != 0) {
            return "--bits and --gcp-length do not apply to a '+' scheme";
        }
        if (filter > 7) {
            return fmt::format("the filter of a '+' scheme is 0 to 7, not {}", filter);
        }
        if (pelta_epc_encode_plus(text.c_str(), scheme, filter < 0 ? 0 : filter, &e, &err) != PELTA_EPC_OK) {
            return fmt::format("cannot encode '{}': {}", text, err.message);
        }
        return {};
    }
    pelta_epc_encode_options opt{filter, bits, gcpLength};
    if (pelta_epc_encode(text.c_str(), &opt, &e, &err) != PELTA_EPC_OK) {
        const bool more = std::string(err.message).find("has no place in an EPC") != std::string::npos;
        return fmt::format("cannot encode '{}': {}{}", text, err.message,
                           err.code == PELTA_EPC_E_NEEDS_PREFIX ? " (give it with --gcp-length)"
                           : more ? " (further AIs go after a '+' EPC: give --plus auto)"
                                  : "");
    }
    return {};
}

std::string EpcIdentifier(const pelta_epc_decoded& d)
{
    char id[PELTA_EPC_TEXT_MAX];
    return pelta_epc_identifier(&d, id, sizeof id, nullptr) == PELTA_EPC_OK ? std::string(id) : std::string();
}

std::string EpcUri(uint16_t pc, const uint8_t* uii, size_t length)
{
    pelta_epc_decoded d;
    if (pelta_epc_decode_pc(pc, uii, length, PELTA_EPC_WANT_URI, &d, nullptr) != PELTA_EPC_OK) {
        return {};
    }
    if (d.uri[0] != '\0' || d.scheme == PELTA_EPC_ISO_15961) {
        return d.uri;
    }
    // Only a '+' scheme, which has no pure-identity URI, pays for its Digital Link.
    if (pelta_epc_decode_pc(pc, uii, length, PELTA_EPC_WANT_URI | PELTA_EPC_WANT_DIGITAL_LINK, &d, nullptr) !=
        PELTA_EPC_OK) {
        return {};
    }
    return EpcIdentifier(d);
}

std::string EpcUri(const std::string& uiiHex)
{
    pelta_epc_decoded d;
    if (pelta_epc_decode_hex(uiiHex.c_str(), PELTA_EPC_WANT_URI | PELTA_EPC_WANT_DIGITAL_LINK, &d, nullptr) !=
        PELTA_EPC_OK) {
        return {};
    }
    return EpcIdentifier(d);
}

}  // namespace client
