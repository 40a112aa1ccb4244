// pelta epc decode|encode: GS1 EPC tag data, no reader needed.
#include <memory>
#include <utility>

#include "client_epc.h"
#include "console.h"

namespace console {
namespace {

struct EpcOptions {
    std::vector<std::string> hex;
    std::string pc;
    std::string text;
    int filter = -1;
    unsigned bits = 0;
    unsigned gcpLength = 0;
    std::string plus;
};

int Decode(const EpcOptions& o)
{
    int failed = 0;
    bool printed = false;
    for (const std::string& hex : o.hex) {
        pelta_epc_decoded d;
        pelta_epc_error err;
        int rc = 0;
        if (o.pc.empty()) {
            rc = pelta_epc_decode_hex(hex.c_str(), PELTA_EPC_WANT_ALL, &d, &err);
        } else {
            const auto pc = ParseHex(o.pc, "--pc");
            const auto uii = ParseHex(hex, "HEX");
            if (pc.size() != 2) {
                throw UsageError{"--pc takes the PC word as 4 hex digits, such as 3000"};
            }
            rc = pelta_epc_decode_pc(static_cast<uint16_t>(pc[0] << 8 | pc[1]), uii.data(), uii.size(),
                                     PELTA_EPC_WANT_ALL, &d, &err);
        }
        if (rc < 0) {
            ++failed;
            Note(fmt::format("{}: {}", hex, err.message));
            if (S().json) {
                Emit(json{{"hex", hex}, {"error", pelta_epc_strerror(rc)}, {"message", err.message}});
            }
            continue;
        }
        json decoded = client::EpcJson<json>(d);
        if (!S().json) {
            // A '+' scheme has no pure-identity or tag URI: no empty lines for them in the text.
            for (const char* key : {"uri", "tag_uri"}) {
                if (decoded.contains(key) && decoded[key] == "") {
                    decoded.erase(key);
                }
            }
            // A blank line between the decoded UIIs, so that each one's lines read as one block.
            if (printed) {
                Say("\n");
            }
        }
        Emit(decoded);
        printed = true;
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

int Encode(const EpcOptions& o)
{
    pelta_epc_encoded e;
    // Text that does not encode is bad usage, as it is for tag write-epc.
    if (std::string failure = client::EncodeText(o.text, o.filter, o.bits, o.gcpLength, o.plus, e); !failure.empty()) {
        throw UsageError{std::move(failure)};
    }
    Emit(json{{"scheme", e.scheme_name}, {"hex", e.hex}, {"pc", fmt::format("{:04X}", e.pc)}, {"bits", e.bits},
              {"words", e.length / 2}});
    return kExitOk;
}

}  // namespace

void AddEpcCommand(CLI::App& app)
{
    auto* epc = app.add_subcommand("epc", "GS1 EPC tag data without a reader: decode UIIs, encode URIs");
    epc->require_subcommand(1);
    auto o = std::make_shared<EpcOptions>();

    auto* decode = epc->add_subcommand(
        "decode",
        "Decode each UII (hex): scheme, id, uri, tag_uri, element_string, digital_link, the fields and +AIDC data");
    decode->add_option("HEX", o->hex, "UIIs in hex, such as 3074257BF7194E4000001A85")->required();
    decode->add_option("--pc", o->pc, "The PC word read with the UII: its length must match, its toggle bit is heeded")
        ->type_name("HEX4");
    On(decode, [o] { return Decode(*o); });

    auto* encode = epc->add_subcommand(
        "encode", "Encode a pure-identity URI, tag URI, element string or Digital Link: the EPC hex and its PC word");
    encode->add_option("URI", o->text, "urn:epc:id:..., urn:epc:tag:..., (01)...(21)... or https://id.gs1.org/...")
        ->required();
    encode->add_option("--filter", o->filter, "The filter value (default: the tag URI's, else 0)")
        ->transform(Num(0, 63));
    encode->add_option("--bits", o->bits, "The scheme's size: 96, 198, ... (default: the shortest that holds it)")
        ->transform(Num(1, 496));
    encode->add_option("--gcp-length", o->gcpLength,
                       "Digits of the GS1 Company Prefix, needed for element strings and Digital Links")
        ->transform(Num(6, 12));
    encode->add_option("--plus", o->plus,
                       "Encode an element string or Digital Link as a '+' scheme: auto (the key's) or sgtin+, "
                       "dsgtin+, ...; AIs the EPC does not carry become +AIDC data")
        ->type_name("SCHEME");
    On(encode, [o] { return Encode(*o); });
}

}  // namespace console
