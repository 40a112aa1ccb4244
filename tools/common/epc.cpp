#include "client_epc.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <string_view>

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
    if (d.uri[0] != '\0' || d.scheme == PELTA_EPC_ISO_15961) {
        return d.uri;
    }
    // A '+' scheme: the Digital Link up to its query. A key qualifier of the +AIDC data, such as a
    // lot (10) before the serial of a GTIN, sits in the path as "/AI/VALUE": it goes too. The EPC's
    // own AIs never repeat in its +AIDC data, and a value is escaped, so it holds no '/'.
    const std::string_view link(d.digital_link, std::strcspn(d.digital_link, "?"));
    constexpr std::string_view kHost = "https://id.gs1.org";
    if (link.substr(0, kHost.size()) != kHost) {
        return std::string(link);
    }
    std::string out(kHost);
    std::string_view path = link.substr(kHost.size());
    while (!path.empty()) {
        // path is "/AI/VALUE..." from here.
        const size_t a = path.find('/', 1);
        const size_t v = a == std::string_view::npos ? path.size() : path.find('/', a + 1);
        const std::string_view pair = path.substr(0, v == std::string_view::npos ? path.size() : v);
        const std::string_view ai = pair.substr(1, a == std::string_view::npos ? pair.size() - 1 : a - 1);
        bool aidc = false;
        for (unsigned i = 0; i < d.ai_count && !aidc; ++i) {
            aidc = ai == d.ais[i].ai;
        }
        if (!aidc) {
            out += pair;
        }
        path.remove_prefix(pair.size());
    }
    return out;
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
    // Only a '+' scheme pays for its Digital Link.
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
