// Tag access by UII against the emulator with three tags: only the selected tag is reached, a tag
// whose UII merely begins with the one given is refused before anything is written, and the
// reader's select rule is put back afterwards.
#include <gtest/gtest.h>

#include "client_parse.h"
#include "client_tag.h"
#include "support/sim_process.h"

namespace {

const uint8_t kNoPassword[4] = {};

class TagByUii : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<pelta::test::SimProcess>(
            PELTA_SIM_PATH, std::vector<std::string>{"--tcp", "0", "--iso-tags", "3", "--rate", "0"});
        ASSERT_TRUE(sim->ok()) << sim->line();
        ASSERT_EQ(pelta_session_open(("tcp://127.0.0.1:" + std::to_string(sim->port())).c_str(), nullptr, &h), RC_OK);
        // The three UIIs, from an inventory.
        ASSERT_EQ(pelta_iso_inventory_continue(h, 0, 3), RC_OK);
        TagUiiRecord r{};
        while (uiis.size() < 3 && pelta_iso_get_tag_uii(h, &r, 2000) == RC_OK) {
            uiis.emplace_back(r.uii, r.uii + r.uii_len);
        }
        ASSERT_EQ(uiis.size(), 3u);
        pelta_iso_inventory_stop(h, 2000);
    }
    void TearDown() override { pelta_session_close(h); }

    std::string UserWord(const std::vector<uint8_t>& uii)
    {
        client::TagSelection sel(h, client::kIso, uii);
        const auto a = sel.Read(0, kNoPassword, 3, 0, 1, 2000);
        EXPECT_EQ(a.rc, RC_OK) << a.step;
        return client::Hex(a.data);
    }

    std::unique_ptr<pelta::test::SimProcess> sim;
    pelta_session* h = nullptr;
    std::vector<std::vector<uint8_t>> uiis;
};

TEST_F(TagByUii, OnlyTheSelectedTagIsReachedAndTheRuleIsPutBack)
{
    IsoSelectParam before{};
    ASSERT_EQ(pelta_iso_get_select_prm(h, &before), RC_OK);
    const std::string others[] = {UserWord(uiis[0]), UserWord(uiis[2])};
    {
        client::TagSelection sel(h, client::kIso, uiis[1]);
        ASSERT_EQ(sel.rc(), RC_OK) << sel.step();
        const auto a = sel.Write(0, kNoPassword, 3, 0, {0xBE, 0xEF}, 2000);
        ASSERT_EQ(a.rc, RC_OK) << a.step;
        EXPECT_EQ(std::vector<uint8_t>(a.tag.uii, a.tag.uii + a.tag.uii_len), uiis[1]);
    }
    EXPECT_EQ(UserWord(uiis[1]), "BEEF");
    EXPECT_EQ(UserWord(uiis[0]), others[0]);
    EXPECT_EQ(UserWord(uiis[2]), others[1]);
    IsoSelectParam after{};
    ASSERT_EQ(pelta_iso_get_select_prm(h, &after), RC_OK);
    EXPECT_EQ(after.mask_bits, before.mask_bits);
    EXPECT_EQ(after.bank, before.bank);
    EXPECT_EQ(after.pointer, before.pointer);
}

TEST_F(TagByUii, APrefixIsRefusedBeforeAnythingIsWritten)
{
    const std::string was = UserWord(uiis[1]);
    const std::vector<uint8_t> prefix(uiis[1].begin(), uiis[1].begin() + 2);
    client::TagSelection sel(h, client::kIso, prefix);
    const auto a = sel.Write(0, kNoPassword, 3, 0, {0x12, 0x34}, 2000);
    EXPECT_EQ(a.rc, RC_BAD_REPLY);
    EXPECT_NE(a.step.find("another tag"), std::string::npos) << a.step;
    EXPECT_EQ(UserWord(uiis[1]), was);
}

TEST_F(TagByUii, NoTagWithThatUii)
{
    client::TagSelection sel(h, client::kIso, {0x99, 0x99});
    EXPECT_EQ(sel.Read(0, kNoPassword, 3, 0, 1, 500).rc, RC_DEVICE_STATUS_12);
    EXPECT_EQ(client::TagSelection(h, client::kIso, std::vector<uint8_t>(32, 1)).rc(), RC_INVALID_PARAM);
}

}  // namespace
