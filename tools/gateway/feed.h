// The event streams' common feed: every read and event is formatted once, as its Server-Sent Events
// text, into blocks that every stream writes out as they are. Producers (the broker thread, audit
// and firmware progress) never wait for a stream: a stream takes a block's shared pointer under a
// short lock and reads it after, and one that falls behind the kept window is told of a gap.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace gw {

class EventFeed {
public:
    // Firmware, audit and tag events are transient: they carry no seq and are not replayed.
    enum class Kind : uint8_t { Transient, Read, Event };

    // Where a stream stands: the feed position it reads next and the last read and event seq it has
    // sent (a read or event at or below them is never sent again).
    struct Cursor {
        uint64_t pos = 0, live = 0; // transient events before `live` are not replayed
        uint64_t r = 0, e = 0;
        std::chrono::steady_clock::time_point taken{}; // when the last batch was taken
        std::chrono::steady_clock::duration span{};    // since the batch before it
        uint64_t batch = 0;                            // the events it held
        uint64_t urgent = 0;                           // urgent events pushed by then
        bool drained = false;                          // all there was
    };

    // Keeps at least `keep` events for streams that lag or resume. A stream that is caught up is
    // written at most once every `interval`, or sooner when events come fast enough to fill a large
    // write: a trickle of reads costs a wake-up and a write an interval, not one a read.
    EventFeed(size_t keep, std::chrono::milliseconds interval);
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    // From any thread. A read or an event carries its seq; its SSE id is "READSEQ.EVENTSEQ" of the
    // last read and event so far. An urgent event (a person waits for it: firmware progress, an
    // audit record) ends the streams' pause between two writes.
    void Push(std::string_view type, const nlohmann::json& data, Kind kind, uint64_t seq, bool urgent = false);
    // A read or event that no stream wants: its seq is followed and the kept events are given up.
    void Skip(Kind kind, uint64_t seq);
    // The last read and event seq pushed or skipped.
    std::pair<uint64_t, uint64_t> Last() const;

    // A new stream: live from now, or from the oldest kept event when it resumes.
    void Open(Cursor& cur, bool resume) const;
    // The kept events reach back to the next read or event that the resuming cursor lacks.
    bool Covers(const Cursor& cur) const;

    // Waits for events (or 10 s), then writes them with `write` (false: the connection failed).
    // Writes a gap event first when events were given up before the cursor got them, and a
    // comment when there was nothing to write. False once stopped or a write failed.
    using Write = std::function<bool(const char*, size_t)>;
    bool Next(Cursor& cur, const Write& write);

    // Wakes every stream to end.
    void Stop();
    uint64_t sent() const { return m_sent.load(std::memory_order_relaxed); }

private:
    struct Block;
    std::shared_ptr<Block> OpenBlock(size_t bytes);

    const size_t m_keep;
    const std::chrono::milliseconds m_interval;

    // Producers: one at a time; the open block's text is appended only under this lock.
    mutable std::mutex m_pushMu;
    std::shared_ptr<Block> m_open;
    uint64_t m_lastR = 0, m_lastE = 0;

    // The kept blocks, under m_mu; streams take it only to copy a few pointers.
    mutable std::mutex m_mu;
    std::condition_variable m_data; // events arrived (only notified while a stream waits)
    std::condition_variable m_hold; // an urgent event arrived (for the pause between two writes)
    std::deque<std::shared_ptr<Block>> m_blocks;
    uint64_t m_base = 0; // the position of m_blocks.front()'s first event
    bool m_stopping = false;
    std::atomic<uint64_t> m_end{0};     // the position after the last event pushed
    std::atomic<uint32_t> m_waiting{0}; // streams waiting on m_data
    std::atomic<uint32_t> m_holding{0}; // streams pausing on m_hold
    std::atomic<uint64_t> m_urgent{0};  // urgent events pushed
    std::atomic<uint64_t> m_sent{0};
};

} // namespace gw
