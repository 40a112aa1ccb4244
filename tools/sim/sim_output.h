// The program side of pelta-sim shared by both platforms: its options and the link's output queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim_model.h"

namespace sim {

struct Options {
    bool tcp = false;
    bool pty = false;
    uint16_t port = 0;
    std::string bind = "127.0.0.1";
    std::string link;
    bool lineRate = false;
    bool verbose = false;
    Config config;
};

// Opens the link the options name, prints the ready line and serves clients one at a time until
// the process is asked to stop. Returns the exit code. One per platform (sim_io_*.cpp).
int Serve(const Options& options);

// Microseconds on a monotonic clock.
uint64_t NowUs();

// Writes "<dir> XX XX ..." on standard error.
void LogHex(const char* dir, const uint8_t* bytes, size_t n);

// The link's output: chunks wait their delay once they reach the head, then go out, paced at the
// serial line rate when asked.
class Output {
public:
    // Unsent reply bytes above which the link stops taking requests until the client reads, as a
    // serial line would stall a host that never reads.
    static constexpr size_t kMaxQueuedBytes = 256 * 1024;

    // Writes up to n bytes; returns the count written, kWouldBlock, or kFailed.
    using Writer = std::function<std::ptrdiff_t(const uint8_t* data, size_t n)>;
    static constexpr std::ptrdiff_t kWouldBlock = -1;
    static constexpr std::ptrdiff_t kFailed = -2;

    explicit Output(bool lineRate) : m_lineRate(lineRate) {}

    void Add(std::vector<Chunk>& chunks, uint64_t nowUs);
    bool Empty() const { return m_queue.empty(); }
    void Clear();
    // Bytes queued and not yet written.
    size_t QueuedBytes() const { return m_bytes - m_sent; }
    bool Full() const { return QueuedBytes() > kMaxQueuedBytes; }
    // Microseconds until the head may be written, 0 when it may be written now, -1 when empty.
    int64_t WaitUs(uint64_t nowUs) const;
    // Writes what is due; false when the link must be dropped (a drop chunk went out, or a write
    // failed).
    bool Flush(const Writer& write, bool verbose, uint64_t nowUs);
    // The last write was refused because the link was full.
    bool Blocked() const { return m_blocked && !m_queue.empty(); }

private:
    // 11 bits a byte at 115200 baud: 95486 ns; bytes go out a few at a time.
    static constexpr uint64_t kByteNs = 11ull * 1000000000ull / 115200ull;
    static constexpr size_t kPaceSlice = 8;
    static constexpr uint64_t kCatchUpUs = 2000;
    bool m_lineRate;
    std::deque<Chunk> m_queue;
    size_t m_bytes = 0;  // bytes of the chunks in the queue
    size_t m_sent = 0;   // bytes of the head already written
    uint64_t m_headSince = 0;
    uint64_t m_lineFreeUs = 0;
    uint64_t m_lineFreeNs = 0;  // the same, exact, so that rounding does not add up
    bool m_blocked = false;
};

// How long the I/O loop may wait for input before it must write or poll the reader again, in
// microseconds: at most 200 ms, less when output or a stream frame falls due first.
int64_t LoopWaitUs(const Output& output, const Reader& reader, bool linked, uint64_t nowUs, uint64_t nowMs);

}  // namespace sim
