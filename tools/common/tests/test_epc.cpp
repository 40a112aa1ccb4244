// The identifier the tools show and send for a tag: the pure-identity URI, or for a '+' scheme its
// Digital Link without the query and without the +AIDC data.
#include "client_epc.h"

#include <gtest/gtest.h>

#include <string>

TEST(EpcIdentifier, UriOrDigitalLinkOfTheEpcAlone)
{
    const struct {
        const char* hex;
        const char* id;
    } rows[] = {
        {"3074257BF7194E4000001A85", "urn:epc:id:sgtin:0614141.812345.6789"},
        {"F73795211411234538566CB0AFC4", "https://id.gs1.org/01/79521141123453/21/32a%2Fb"},
        // DSGTIN+: its date is in the query.
        {"FB342CDE795211411234538566CB0AFC4000", "https://id.gs1.org/01/79521141123453/21/32a%2Fb"},
        // +AIDC (10) ABC and (17) 221231: the lot sits in the path before the serial, the date in the query.
        {"F7B795211411234538566CB0AFC420475782E5B3E000", "https://id.gs1.org/01/79521141123453/21/32a%2Fb"},
        {"F9B0952012345678912351023ABC", "https://id.gs1.org/00/095201234567891235"},
        // SGLN+: the extension is a key qualifier of the EPC itself and stays.
        {"F2395211411234548566CB0AFC40", "https://id.gs1.org/414/9521141123454/254/32a%2Fb"},
        {"F0395211415E87A145BAFB4D19A8C0E4", "https://id.gs1.org/8010/95211415PQ7%2FZ43/8011/12345"},
        // No EPC: an unknown header, a cut '+' EPC.
        {"E2801160600002054CC2AA01", ""},
        {"F737952114112345", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(client::EpcUri(r.hex), r.id) << r.hex;
        std::string hex = r.hex;
        std::vector<uint8_t> uii;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            uii.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        // With the PC word of its length in words, as a reader reports it.
        const auto pc = static_cast<uint16_t>(((uii.size() + 1) / 2) << 11);
        EXPECT_EQ(client::EpcUri(pc, uii.data(), uii.size()), r.id) << r.hex;
    }
}
