// libFuzzer target: the emulator's reader model fed arbitrary request bytes over time.
//
// Input layout: byte 0 sets up the reader (bits 0-2: ISO tags, bits 3-4: GB tags, bit 5: streams
// as fast as the link takes, bit 6: NAK the first raw block, bit 7: two sensitivity frames instead
// of the default). Then steps: a time byte (milliseconds that pass, times 4), a length byte and
// that many bytes for Input; a time byte of 0xFF instead polls the streams up to 16 times, 0xFE
// resets the link.
//
// Checks: no crash or undefined behaviour; every chunk the model sends that starts with a frame
// header is a series of whole frames, each with a check byte that makes its XOR zero (no fault
// rule is configured, so the model has no reason to spoil one); a single Input or Poll never
// produces more than a bounded amount of output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim_model.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t detail)
{
    std::fprintf(stderr, "%s (%zu)\n", what, detail);
    abort();
}

void CheckOut(const std::vector<sim::Chunk>& out)
{
    size_t total = 0;
    for (const sim::Chunk& c : out) {
        total += c.bytes.size();
        if (c.bytes.empty() || c.bytes[0] != 0xBD) {
            continue;
        }
        size_t at = 0;
        while (at < c.bytes.size()) {
            if (c.bytes[at] != 0xBD || at + 5 > c.bytes.size()) {
                Fail("a chunk that starts with a frame holds something else", at);
            }
            const size_t n = c.bytes[at + 3] + 5u;
            if (at + n > c.bytes.size()) {
                Fail("a frame is cut short inside its chunk", at);
            }
            uint8_t x = 0;
            for (size_t i = 0; i < n; ++i) {
                x = static_cast<uint8_t>(x ^ c.bytes[at + i]);
            }
            if (x != 0) {
                Fail("a frame's check byte is wrong", at);
            }
            at += n;
        }
    }
    if (total > (1u << 20)) {
        Fail("one step produced more than a megabyte", total);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    sim::Config cfg;
    cfg.seed = 7;
    cfg.isoTags = data[0] & 7u;
    cfg.gbTags = (data[0] >> 3) & 3u;
    cfg.rate = (data[0] & 0x20) != 0 ? 0 : 50;
    if ((data[0] & 0x40) != 0) {
        cfg.nakPattern = {1};
    }
    if ((data[0] & 0x80) != 0) {
        cfg.sensFrames = 2;
    }
    sim::Reader reader(cfg);
    std::vector<sim::Chunk> out;
    uint64_t now = 1000;
    size_t i = 1;
    while (i < size) {
        const uint8_t t = data[i++];
        out.clear();
        if (t == 0xFF) {
            for (int k = 0; k < 16 && reader.NextDueMs(now) >= 0; ++k) {
                const int64_t due = reader.NextDueMs(now);
                now += static_cast<uint64_t>(due);
                reader.Poll(now, out);
            }
        } else if (t == 0xFE) {
            reader.LinkReset();
        } else {
            now += 4u * t;
            const size_t n = i < size ? data[i++] : 0;
            const size_t take = n < size - i ? n : size - i;
            reader.Input(data + i, take, now, out);
            i += take;
        }
        CheckOut(out);
    }
    return 0;
}
