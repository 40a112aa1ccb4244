// CPU cost of the frame hunt and of the collectors, over an in-memory channel that always has
// bytes waiting: no system call, no wait, only the library's own work per frame. Noise between
// the frames shows what the hunt pays for bytes it must pass over.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "pelta.h"
#include "channels/device.h"
#include "protocol/frame.h"
#include "protocol/proto.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kHandle = 3;

// An endless stream of the same bytes.
class LoopChannel final : public pelta::IDevice {
public:
    explicit LoopChannel(Bytes bytes) : m_bytes(std::move(bytes)) {}
    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    void DiscardInput() override { ++m_discards; }
    int32_t GetHandle() const override { return kHandle; }
    uint32_t Write(int32_t, const uint8_t*, uint32_t n, int32_t* e) override
    {
        *e = RC_OK;
        return n;
    }
    uint32_t ReadByte(int32_t, uint8_t* b, int32_t* e) override
    {
        *e = RC_OK;
        *b = m_bytes[m_pos];
        if (++m_pos == m_bytes.size()) {
            m_pos = 0;
        }
        return 1;
    }
    uint32_t Read(int32_t h, uint8_t* b, uint32_t, int32_t* e) override { return ReadByte(h, b, e); }

    size_t discards() const { return m_discards; }

private:
    Bytes m_bytes;
    size_t m_pos = 0;
    size_t m_discards = 0;
};

// A reply frame: header, command, length byte (status and data), status, data, check byte.
Bytes Frame(uint16_t command, uint8_t status, const Bytes& data)
{
    const uint8_t head[] = {pelta::frame::kHeader, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command),
                            static_cast<uint8_t>(data.size() + 1), status};
    Bytes f = data;
    f.insert(f.begin(), std::begin(head), std::end(head));
    f.push_back(pelta::frame::Xor(f.data(), f.size()));
    return f;
}

Bytes Counting(size_t n, uint8_t from)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(from + i);
    }
    return b;
}

// Inventory report: two words, six-byte block, UII length n, UII.
Bytes TagReport(uint16_t command, size_t uii)
{
    Bytes d = Counting(10, 0x10);
    d.push_back(static_cast<uint8_t>(uii));
    const Bytes u = Counting(uii, 0x30);
    d.insert(d.end(), u.begin(), u.end());
    return Frame(command, 0, d);
}

// Read reply: six-byte block, UII length n, UII, word count w, 2w bytes.
Bytes ReadReply(uint16_t command, size_t uii, size_t words)
{
    Bytes d = Counting(6, 0x10);
    d.push_back(static_cast<uint8_t>(uii));
    const Bytes u = Counting(uii, 0x30);
    d.insert(d.end(), u.begin(), u.end());
    d.push_back(static_cast<uint8_t>(words));
    const Bytes w = Counting(2 * words, 0x60);
    d.insert(d.end(), w.begin(), w.end());
    return Frame(command, 0, d);
}

// Access reply (write, lock, kill, ...): six-byte block, UII length n, UII.
Bytes AccessReply(uint16_t command, size_t uii)
{
    Bytes d = Counting(6, 0x10);
    d.push_back(static_cast<uint8_t>(uii));
    const Bytes u = Counting(uii, 0x30);
    d.insert(d.end(), u.begin(), u.end());
    return Frame(command, 0, d);
}

// What lies between two wanted frames.
enum class Noise {
    None,
    Junk,     // bytes that are never a header
    Headers,  // false starts: a header byte followed by a byte that no command begins with
    Frames,   // whole frames of another command, which the hunt passes over
};

// Noise for frames of command `wanted`; the foreign frames are inventory reports of the other
// family, as a reader still finishing another stream would send.
Bytes NoiseBytes(Noise kind, size_t n, uint16_t wanted)
{
    Bytes b;
    switch (kind) {
    case Noise::None:
        break;
    case Noise::Junk:
        b.assign(n, 0x55);
        break;
    case Noise::Headers:
        for (size_t i = 0; i < n; ++i) {
            b.push_back(i % 2 == 0 ? pelta::frame::kHeader : 0x7E);
        }
        break;
    case Noise::Frames:
        while (b.size() < n) {
            const Bytes f = TagReport(wanted == 0x003C ? 0x005C : 0x003C, 12);
            b.insert(b.end(), f.begin(), f.end());
        }
        break;
    }
    return b;
}

const char* NoiseName(Noise kind)
{
    switch (kind) {
    case Noise::None:
        return "none";
    case Noise::Junk:
        return "junk";
    case Noise::Headers:
        return "headers";
    case Noise::Frames:
        return "frames";
    }
    return "?";
}

// Runs collect() once per iteration over an endless stream of noise and wanted frames; every call
// must return RC_OK.
template <typename Collect>
void RunCollector(benchmark::State& state, const Bytes& wanted, Noise noise, size_t noiseBytes, Collect collect)
{
    Bytes stream = NoiseBytes(noise, noiseBytes, pelta::frame::Command(wanted.data()));
    const size_t perFrame = stream.size() + wanted.size();
    stream.insert(stream.end(), wanted.begin(), wanted.end());
    LoopChannel chan(std::move(stream));
    auto& proto = pelta::g_proto;
    proto.Attach(&chan);
    for (auto _ : state) {
        const int32_t rc = collect();
        if (rc != RC_OK) {
            state.SkipWithError(("collector returned " + std::to_string(rc)).c_str());
            break;
        }
    }
    proto.Attach(nullptr);
    if (chan.discards() != 0) {
        state.SkipWithError("the collector discarded input");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perFrame));
    state.counters["stream_bytes_per_frame"] = static_cast<double>(perFrame);
}

constexpr uint16_t kLimitMs = 1000;

void Register(const std::string& what, Noise noise, size_t noiseBytes)
{
    const std::string suffix = std::string("/") + NoiseName(noise) + ":" + std::to_string(noiseBytes);

    if (what == "ReceiveFrame") {
        benchmark::RegisterBenchmark(("BM_ReceiveFrame/iso_report_uii12" + suffix).c_str(),
                                     [=](benchmark::State& s) {
                                         uint32_t count = 0;
                                         RunCollector(s, TagReport(0x005C, 12), noise, noiseBytes, [&] {
                                             return pelta::g_proto.ReceiveFrame(kHandle, &count, kLimitMs, 0x005C);
                                         });
                                     });
    }
    if (what == "Uii") {
        for (const size_t uii : {size_t{12}, size_t{62}}) {
            const std::string name = "BM_ISO_GetTagUii/uii" + std::to_string(uii) + suffix;
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                TagUiiRecord rec{};
                RunCollector(s, TagReport(0x005C, uii), noise, noiseBytes, [&] {
                    const int32_t rc = Pelta_ISO_GetTagUii(kHandle, &rec, kLimitMs);
                    benchmark::DoNotOptimize(rec);
                    return rc;
                });
            });
        }
        benchmark::RegisterBenchmark(("BM_GB_GetTagUii/uii12" + suffix).c_str(), [=](benchmark::State& s) {
            TagUiiRecord rec{};
            RunCollector(s, TagReport(0x003C, 12), noise, noiseBytes, [&] {
                const int32_t rc = Pelta_GB_GetTagUii(kHandle, &rec, kLimitMs);
                benchmark::DoNotOptimize(rec);
                return rc;
            });
        });
    }
    if (what == "Access") {
        benchmark::RegisterBenchmark(("BM_ISO_GetReadTagResp/uii12_w8" + suffix).c_str(), [=](benchmark::State& s) {
            TagRespRecord rec{};
            uint8_t count = 0;
            uint8_t data[246] = {};
            RunCollector(s, ReadReply(0x005E, 12, 8), noise, noiseBytes, [&] {
                const int32_t rc = Pelta_ISO_GetReadTagResp(kHandle, &rec, &count, data, kLimitMs);
                benchmark::DoNotOptimize(data);
                return rc;
            });
        });
        benchmark::RegisterBenchmark(("BM_ISO_GetTagResp/write_uii12" + suffix).c_str(), [=](benchmark::State& s) {
            TagRespRecord rec{};
            RunCollector(s, AccessReply(0x005F, 12), noise, noiseBytes, [&] {
                const int32_t rc = Pelta_ISO_GetTagResp(kHandle, 0x005F, &rec, kLimitMs);
                benchmark::DoNotOptimize(rec);
                return rc;
            });
        });
    }
}

const int kRegistered = [] {
    const std::pair<Noise, size_t> cases[] = {
        {Noise::None, 0}, {Noise::Junk, 32}, {Noise::Headers, 32}, {Noise::Frames, 58},
    };
    for (const char* what : {"ReceiveFrame", "Uii", "Access"}) {
        for (const auto& [noise, bytes] : cases) {
            Register(what, noise, bytes);
        }
    }
    return 0;
}();

}  // namespace
