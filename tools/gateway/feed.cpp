#include "feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace gw {
namespace {

using nlohmann::json;

// The JSON text appended to `out`, which keeps its capacity from one event to the next.
void DumpTo(std::string& out, const json& j)
{
    nlohmann::detail::serializer<json> s(nlohmann::detail::output_adapter<char>(out), ' ',
                                         json::error_handler_t::replace);
    s.dump(j, false, false, 0);
}

// A stream takes at most this many blocks a call, so that one far behind writes in steps.
constexpr size_t kTakeBlocks = 32;
// A batch worth a write of its own: about 256 KiB of reads.
constexpr uint64_t kFillEvents = 1024;

} // namespace

// A run of consecutive events. Only the producer appends, under m_pushMu; readers see the first
// `count` marks and the text before the last of them. Neither array moves or is written again, so a
// stream reads them without a lock, for as long as it holds the block.
struct EventFeed::Block {
    struct Mark {
        uint64_t seq, r, e; // the event's own seq, and the read and event seq of its id
        uint32_t end;       // where its text ends
        Kind kind;
    };
    static constexpr size_t kBytes = 64 * 1024;
    static constexpr uint32_t kMarks = 512;

    Block(uint64_t first, size_t bytes) : base(first), cap(bytes), text(new char[bytes]), marks(new Mark[kMarks]) {}

    const uint64_t base; // the feed position of its first event
    const size_t cap;
    const std::unique_ptr<char[]> text;
    const std::unique_ptr<Mark[]> marks;
    size_t used = 0; // the producer's
    std::atomic<uint32_t> count{0};
};

EventFeed::EventFeed(size_t keep, std::chrono::milliseconds interval) : m_keep(keep), m_interval(interval) {}

std::shared_ptr<EventFeed::Block> EventFeed::OpenBlock(size_t bytes)
{
    auto b = std::make_shared<Block>(m_end.load(), std::max(Block::kBytes, bytes));
    std::lock_guard lock(m_mu);
    if (m_blocks.empty()) {
        m_base = b->base;
    }
    m_blocks.push_back(b);
    // Whole blocks go once the rest still holds `keep` events.
    while (m_blocks.size() > 1 && b->base - m_base - m_blocks.front()->count.load() >= m_keep) {
        m_base += m_blocks.front()->count.load();
        m_blocks.pop_front();
    }
    m_open = b;
    return b;
}

void EventFeed::Push(std::string_view type, const json& data, Kind kind, uint64_t seq, bool urgent)
{
    thread_local std::string body, head;
    body.clear();
    DumpTo(body, data);
    {
        std::lock_guard push(m_pushMu);
        if (kind == Kind::Read) {
            m_lastR = std::max(m_lastR, seq);
        } else if (kind == Kind::Event) {
            m_lastE = std::max(m_lastE, seq);
        }
        head.clear();
        if (kind != Kind::Transient) {
            fmt::format_to(std::back_inserter(head), "id: {}.{}\n", m_lastR, m_lastE);
        }
        fmt::format_to(std::back_inserter(head), "event: {}\ndata: ", type);
        const size_t len = head.size() + body.size() + 2;
        Block* b = m_open.get();
        if (!b || b->count.load(std::memory_order_relaxed) == Block::kMarks || b->used + len > b->cap) {
            b = OpenBlock(len).get();
        }
        char* at = b->text.get() + b->used;
        std::memcpy(at, head.data(), head.size());
        std::memcpy(at + head.size(), body.data(), body.size());
        std::memcpy(at + head.size() + body.size(), "\n\n", 2);
        b->used += len;
        const uint32_t n = b->count.load(std::memory_order_relaxed);
        b->marks[n] = Block::Mark{seq, m_lastR, m_lastE, static_cast<uint32_t>(b->used), kind};
        b->count.store(n + 1, std::memory_order_release);
        m_end.fetch_add(1);
        if (urgent) {
            m_urgent.fetch_add(1);
        }
    }
    // A stream that waits is woken by the first event; the others take it at their next write,
    // or now for an urgent one.
    const bool holding = urgent && m_holding.load() > 0;
    if (m_waiting.load() > 0 || holding) {
        std::lock_guard lock(m_mu);
        m_data.notify_all();
        if (holding) {
            m_hold.notify_all();
        }
    }
}

void EventFeed::Skip(Kind kind, uint64_t seq)
{
    std::lock_guard push(m_pushMu);
    (kind == Kind::Read ? m_lastR : m_lastE) = std::max(kind == Kind::Read ? m_lastR : m_lastE, seq);
    if (m_open) {
        std::lock_guard lock(m_mu);
        m_blocks.clear();
        m_open.reset();
        m_base = m_end.load();
    }
}

std::pair<uint64_t, uint64_t> EventFeed::Last() const
{
    std::lock_guard push(m_pushMu);
    return {m_lastR, m_lastE};
}

void EventFeed::Open(Cursor& cur, bool resume) const
{
    std::lock_guard lock(m_mu);
    cur.live = m_end.load();
    cur.pos = resume ? m_base : cur.live;
}

bool EventFeed::Covers(const Cursor& cur) const
{
    std::lock_guard lock(m_mu);
    for (const auto& b : m_blocks) {
        const uint32_t n = b->count.load(std::memory_order_acquire);
        for (uint32_t k = 0; k < n; ++k) {
            const Block::Mark& m = b->marks[k];
            if (m.kind != Kind::Transient) {
                return m.r <= cur.r + 1 && m.e <= cur.e + 1 &&
                       (m.kind == Kind::Read ? m.seq <= cur.r + 1 : m.seq <= cur.e + 1);
            }
        }
    }
    return false;
}

bool EventFeed::Next(Cursor& cur, const Write& write)
{
    std::vector<std::shared_ptr<Block>> take;
    std::string gap;
    {
        std::unique_lock lock(m_mu);
        if (cur.drained) {
            // A pause for the next batch: the interval, or less when events come fast enough to
            // fill kFillEvents sooner (a flood then costs little latency); an urgent event ends it.
            auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_interval);
            if (cur.batch > 0) {
                pause = std::min(pause, cur.span * static_cast<int64_t>(kFillEvents) / static_cast<int64_t>(cur.batch));
            }
            ++m_holding;
            m_hold.wait_until(lock, cur.taken + pause, [&] { return m_stopping || m_urgent.load() != cur.urgent; });
            --m_holding;
        }
        if (!m_stopping && m_end.load() <= cur.pos) {
            ++m_waiting;
            m_data.wait_for(lock, std::chrono::seconds(10), [&] { return m_stopping || m_end.load() > cur.pos; });
            --m_waiting;
        }
        if (m_stopping) {
            return false;
        }
        if (cur.pos < m_base) {
            gap = fmt::format("event: gap\ndata: {{\"lost_events\":{}}}\n\n", m_base - cur.pos);
            cur.pos = m_base;
        }
        size_t i = m_blocks.size();
        while (i > 0 && m_blocks[i - 1]->base > cur.pos) {
            --i;
        }
        for (i = i > 0 ? i - 1 : 0; i < m_blocks.size() && take.size() < kTakeBlocks; ++i) {
            take.push_back(m_blocks[i]);
        }
        cur.drained = take.size() < kTakeBlocks;
        const auto now = std::chrono::steady_clock::now();
        cur.span = now - cur.taken;
        cur.taken = now;
        cur.urgent = m_urgent.load();
    }
    const uint64_t start = cur.pos;
    bool wrote = false;
    if (!gap.empty()) {
        if (!write(gap.data(), gap.size())) {
            return false;
        }
        wrote = true;
    }
    uint64_t sent = 0;
    for (const auto& b : take) {
        const uint32_t n = b->count.load(std::memory_order_acquire);
        const Block::Mark* marks = b->marks.get();
        // Events [a, z) of the block, written as one piece of its text.
        const auto run = [&](uint32_t a, uint32_t z) {
            if (a == z) {
                return true;
            }
            const uint32_t from = a > 0 ? marks[a - 1].end : 0;
            wrote = true;
            return write(b->text.get() + from, marks[z - 1].end - from);
        };
        uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(cur.pos > b->base ? cur.pos - b->base : 0, n));
        uint32_t a = k;
        for (; k < n; ++k) {
            const Block::Mark& m = marks[k];
            const bool had = m.kind == Kind::Read    ? m.seq <= cur.r
                             : m.kind == Kind::Event ? m.seq <= cur.e
                                                     : b->base + k < cur.live;
            if (had) {
                if (!run(a, k)) {
                    return false;
                }
                a = k + 1;
                continue;
            }
            cur.r = std::max(cur.r, m.r);
            cur.e = std::max(cur.e, m.e);
            ++sent;
        }
        if (!run(a, n)) {
            return false;
        }
        cur.pos = std::max(cur.pos, b->base + n);
    }
    cur.batch = cur.pos - start;
    m_sent.fetch_add(sent, std::memory_order_relaxed);
    if (!wrote) {
        static constexpr char kAlive[] = ": keep-alive\n\n";
        return write(kAlive, sizeof kAlive - 1);
    }
    return true;
}

void EventFeed::Stop()
{
    std::lock_guard lock(m_mu);
    m_stopping = true;
    m_data.notify_all();
    m_hold.notify_all();
}

} // namespace gw
