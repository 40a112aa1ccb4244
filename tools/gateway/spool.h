// The spool: an append-only log of the events bound for the broker, kept in segment files.
//
// Every event is appended before it is published and leaves the spool only when the broker has
// acknowledged it (and every event before it). The log lives in DIR/<first id>.seg files; DIR/acked
// holds the id of the last event acknowledged. A restart replays everything after that id, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace gw {

class Spool {
public:
    struct Record {
        uint64_t id = 0;
        std::string topic;
        std::string payload;
    };
    struct Recovery {
        uint64_t records = 0;     // records found on disk
        uint64_t pending = 0;     // of those, not yet acknowledged
        uint64_t torn_bytes = 0;  // bytes of a torn or corrupt tail cut off
        uint64_t torn_records = 0;
    };

    // Opens (creating DIR if needed) and recovers the spool. Throws std::runtime_error.
    Spool(const std::string& dir, uint64_t max_bytes);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    const Recovery& recovery() const { return m_recovery; }
    // The counters stored with the last record: the next read and event sequence numbers.
    uint64_t next_read_seq() const { return m_nextReadSeq; }
    uint64_t next_event_seq() const { return m_nextEventSeq; }

    // Appends one event; its sequence counters after it are stored in the record header, so that
    // they survive restarts. Returns the record's id.
    uint64_t Append(std::string_view topic, std::string_view payload, uint64_t next_read_seq,
                    uint64_t next_event_seq);
    // Writes the buffered records, syncs them to disk (when there are new ones) and records the
    // acknowledged id when it moved.
    void Sync();
    // Writes the buffered records to the file (no sync): they survive the process, not the machine.
    void Flush();
    uint64_t unsynced() const { return m_unsynced; }

    // The next record to publish, in order; false when every record has been handed out.
    bool Next(Record& out);
    // The broker acknowledged record `id`.
    void Ack(uint64_t id);
    // The connection was lost: hand out again everything not acknowledged.
    void Rewind();
    size_t inflight() const { return m_inflight.size(); }

    uint64_t pending() const { return m_nextId - 1 - m_acked; }
    uint64_t dropped() const { return m_dropped; }
    uint64_t bytes() const { return m_totalBytes; }

private:
    struct Segment {
        uint64_t first_id = 0;
        uint64_t last_id = 0; // first_id - 1 while empty
        uint64_t bytes = 0;
        std::string path;
    };
    struct Position {
        uint64_t seg_first = 0;
        uint64_t offset = 0;
        uint64_t id = 0;
    };

    void Recover();
    void OpenActive(uint64_t first_id);
    void Rotate();
    void DropOldest();
    void Compact();
    void WriteAcked();
    bool ReadAt(const Segment& seg, uint64_t offset, Record& out, uint64_t& size);
    Segment* Find(uint64_t seg_first);

    std::string m_dir;
    uint64_t m_maxBytes;
    uint64_t m_segmentBytes;
    std::deque<Segment> m_segs;
    int m_wfd = -1;
    int m_ackFd = -1;
    std::string m_wbuf;
    uint64_t m_written = 0; // bytes of the active segment already written to its file
    uint64_t m_unsynced = 0;
    uint64_t m_nextId = 1;
    uint64_t m_acked = 0;
    uint64_t m_ackWritten = ~0ull;
    uint64_t m_nextReadSeq = 1;
    uint64_t m_nextEventSeq = 1;
    uint64_t m_dropped = 0;
    uint64_t m_totalBytes = 0;
    Position m_cursor;
    std::map<uint64_t, Position> m_inflight;
    // Records appended while the cursor was at the end: handed out from memory, not read back.
    struct Tail {
        Record rec;
        Position pos;
        uint64_t size;
    };
    std::deque<Tail> m_tail;
    uint64_t m_tailBytes = 0;
    // The cursor's read buffer: a window of one segment file.
    int m_rfd = -1;
    uint64_t m_rfdSeg = 0;
    std::string m_rbuf;
    uint64_t m_rbufOffset = 0;
    Recovery m_recovery;
};

} // namespace gw
