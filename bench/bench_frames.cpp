// How fast the frame hunt takes replies off a channel that always has bytes waiting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pelta.h"
#include "channels/device.h"
#include "protocol/frame.h"
#include "protocol/proto.h"

namespace {

// An endless stream of the same bytes.
class LoopChannel final : public pelta::IDevice {
public:
    explicit LoopChannel(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    void DiscardInput() override {}
    int32_t GetHandle() const override { return 3; }
    uint32_t Write(int32_t, const uint8_t*, uint32_t n, int32_t* e) override
    {
        *e = RC_OK;
        return n;
    }
    uint32_t ReadByte(int32_t, uint8_t* b, int32_t* e) override
    {
        *e = RC_OK;
        *b = m_bytes[m_pos];
        m_pos = (m_pos + 1) % m_bytes.size();
        return 1;
    }
    uint32_t Read(int32_t h, uint8_t* b, uint32_t, int32_t* e) override { return ReadByte(h, b, e); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

std::vector<uint8_t> TagReport(size_t uiiLength, size_t noise)
{
    std::vector<uint8_t> f(noise, 0x55);
    const size_t start = f.size();
    f.insert(f.end(), {pelta::frame::kHeader, 0x00, 0x5C, static_cast<uint8_t>(uiiLength + 12), 0x00});
    for (size_t i = 0; i < 11 + uiiLength; ++i) {
        f.push_back(static_cast<uint8_t>(i));
    }
    f[start + 15] = static_cast<uint8_t>(uiiLength);
    f.push_back(pelta::frame::Xor(f.data() + start, f.size() - start));
    return f;
}

void BM_ReceiveTagReport(benchmark::State& state)
{
    LoopChannel chan(TagReport(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1))));
    auto& proto = pelta::g_proto;
    proto.m_pDevice = &chan;
    uint32_t count = 0;
    for (auto _ : state) {
        const int32_t rc = proto.ReceiveFrame(3, &count, 1000, 0x005C);
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + 17 + state.range(1)));
    proto.m_pDevice = nullptr;
}
BENCHMARK(BM_ReceiveTagReport)->Args({12, 0})->Args({12, 32})->Args({62, 0});

}  // namespace
