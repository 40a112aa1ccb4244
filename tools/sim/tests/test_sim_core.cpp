// The reader model's own tests: frames in, chunks out.
#include <gtest/gtest.h>

#include "protocol/frame.h"
#include "sim_model.h"

namespace sim {
namespace {

Bytes Request(uint16_t command, const Bytes& payload)
{
    Bytes f(payload.size() + pelta::frame::kOverhead);
    pelta::frame::PutHeader(f.data(), command, static_cast<uint8_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + pelta::frame::kOffPayload);
    pelta::frame::Seal(f.data());
    return f;
}

Bytes Joined(const std::vector<Chunk>& out)
{
    Bytes all;
    for (const Chunk& c : out) {
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    return all;
}

TEST(SimFrames, UnknownCommandGetsStatusOneAndBadCheckIsDropped)
{
    Reader r(Config{});
    std::vector<Chunk> out;
    Bytes req = Request(0x00FE, {});
    r.Input(req.data(), req.size(), 0, out);
    EXPECT_EQ(Joined(out), Reader::Frame(0x00FE, 0x01, {}));
    out.clear();
    req.back() ^= 1;
    r.Input(req.data(), req.size(), 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.BadFrames(), 1u);
}

}  // namespace
}  // namespace sim
