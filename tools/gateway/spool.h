// The spool: an append-only log of the messages bound for the broker (and for any other consumer),
// kept in segment files, with one cursor per consumer and a persisted high-water mark of the
// sequence numbers.
//
// Files in DIR (format 2, docs/gateway.md "The spool"):
//   format              "pelta-spool 2": the layout of the files below
//   <first id>.seg      segments: an 8-byte file header, then records (CRC-32 each)
//   cursor.<name>       one consumer's last acknowledged record id (16 bytes, rewritten in place)
//   seq                 the sequence numbers reserved ahead of use (preallocated, rewritten in place)
// Format 1 files (segments without a header, an `acked` file) are converted at open.
//
// Every message is appended before any consumer sees it. A record leaves the spool when every
// cursor has acknowledged it and it is older than the replay window (`replay_bytes` of the newest
// acknowledged records are kept for consumers that resume, such as an SSE stream's Last-Event-ID),
// or when the size bound (or a full disk) forces the oldest out: those are counted as dropped for
// each cursor that had not acknowledged them.
//
// Thread safety: every public member takes the spool's lock, so consumers on other threads (an
// HTTP server) may call Next/Ack/ReadAfter/WaitForAppend while the broker thread appends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// What a record carries: a batch of reads, one event, or anything else (seq numbers untouched).
enum class RecordKind : uint32_t { Other = 0, Reads = 1, Event = 2 };

// One record as it lies in a segment, for the scanner below.
struct RecordView {
    uint64_t offset = 0; // in the file
    uint64_t size = 0;   // header and body
    RecordKind kind = RecordKind::Other;
    uint32_t count = 0;  // reads in a Reads record, 1 for an Event
    uint64_t id = 0;
    int64_t time_us = 0; // when it was appended, UTC microseconds (0 in converted format 1 records)
    uint64_t next_read_seq = 0, next_event_seq = 0; // the counters after this record
    std::string_view topic, payload;
};

struct ScanResult {
    int version = 0;          // 1 or 2; 0 for an empty file
    uint64_t end = 0;         // where the valid records end: a torn tail starts here
    uint64_t records = 0;     // valid records
    uint64_t corrupt_records = 0, corrupt_bytes = 0; // records skipped inside the file (CRC failures)
    uint64_t torn_bytes = 0;  // bytes after the last valid record
};

// Reads the records of one segment file's contents, either format. A record that fails its check
// with a valid record after it is skipped and counted as corruption; one with none after it starts
// the torn tail. Never throws; calls `each` for every valid record in order.
ScanResult ScanSegment(std::string_view data, const std::function<void(const RecordView&)>& each);

class Spool {
public:
    struct Options {
        uint64_t max_bytes = 256ull << 20;
        uint64_t replay_bytes = 0;            // acknowledged records kept for replay
        std::vector<std::string> cursors{"mqtt"}; // the consumers; [a-z0-9_-], the first is cursor 0
        uint64_t seq_block = 10000;           // sequence numbers reserved by one write of `seq`
    };
    struct Record {
        uint64_t id = 0;
        int64_t time_us = 0;
        std::string topic;
        std::string payload;
    };
    struct Recovery {
        uint64_t records = 0;         // records found on disk
        uint64_t pending = 0;         // of those, not yet acknowledged by cursor 0
        uint64_t torn_bytes = 0;      // bytes of a torn tail cut off
        uint64_t torn_records = 0;
        uint64_t corrupt_records = 0; // records skipped inside a segment (CRC failures)
        uint64_t migrated_segments = 0; // format 1 segments converted
        bool seq_jumped = false;      // seq resumed at the reserved mark (machine restart, torn tail)
        uint64_t seq_skipped_reads = 0; // read numbers skipped by that jump
        uint64_t seq_skipped_events = 0;
        uint64_t reclaimed_bytes = 0; // acknowledged records removed at open
    };
    // The seq ranges of the messages dropped since the last TakeDrops: [lo, hi], lo > hi when none.
    struct Drops {
        uint64_t messages = 0;
        uint64_t read_lo = ~0ull, read_hi = 0;
        uint64_t event_lo = ~0ull, event_hi = 0;
        bool disk_full = false; // some were dropped for a full disk (else for the bound)
    };

    // Opens (creating DIR if needed), converts a format 1 spool, and recovers. Throws
    // std::runtime_error for a directory or file that cannot be opened.
    Spool(const std::string& dir, const Options& options);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    const Recovery& recovery() const { return m_recovery; }
    // The sequence numbers to use next: no number below them was ever published.
    uint64_t next_read_seq() const { return m_nextReadSeq; }
    uint64_t next_event_seq() const { return m_nextEventSeq; }
    // Before publishing a record whose counters after it are (read, event): makes sure numbers up to
    // there are covered by the persisted mark, reserving (written and fsynced) a new block when not.
    // False when the mark cannot be written (a failing disk): assign no number then, and try later.
    bool ReserveSeq(uint64_t next_read_seq, uint64_t next_event_seq);

    // Appends one message. Never throws: a write that fails for a full disk (ENOSPC, EDQUOT, EIO)
    // drops the oldest records to make room (counted, see TakeDrops) and carries on.
    uint64_t Append(std::string_view topic, std::string_view payload, RecordKind kind, uint32_t count,
                    uint64_t next_read_seq, uint64_t next_event_seq);
    // Writes the buffered records to the file (they then survive the process, not the machine).
    void Flush();
    // Flushes, fsyncs (when there are new records) and records the cursors that moved.
    void Sync();
    uint64_t unsynced() const;

    // A consumer's next record, in order; false when it has had every record.
    bool Next(Record& out, size_t cursor = 0);
    // The consumer is done with record `id` (acknowledged in any order; the cursor's acknowledged
    // id is the one below the oldest still out).
    void Ack(uint64_t id, size_t cursor = 0);
    // The consumer lost its connection: hand out again everything it has not acknowledged.
    void Rewind(size_t cursor = 0);
    size_t inflight(size_t cursor = 0) const;
    uint64_t pending(size_t cursor = 0) const;  // records not yet acknowledged by the cursor
    uint64_t dropped(size_t cursor = 0) const;  // records the cursor lost to the bound or the disk
    size_t cursor(std::string_view name) const; // the index of a named cursor, or npos

    // The replay window: up to `max` retained records with ids above `after_id`, oldest first,
    // appended to `out`. Returns the id of the oldest retained record (so that a caller sees that
    // `after_id` is older than what is kept). Independent of every cursor.
    uint64_t ReadAfter(uint64_t after_id, size_t max, std::vector<Record>& out);
    // Waits until a record with an id above `after_id` exists (true) or the time passes (false).
    bool WaitForAppend(uint64_t after_id, std::chrono::milliseconds wait);
    uint64_t last_id() const;

    uint64_t bytes() const;
    bool disk_full() const;    // the last write failed for want of space (cleared by one that works)
    bool seq_blocked() const;  // the seq mark cannot be written: numbering is paused
    Drops TakeDrops();

    static constexpr size_t npos = ~size_t{0};

private:
    struct Segment {
        uint64_t first_id = 0;
        uint64_t last_id = 0; // first_id - 1 while empty
        uint64_t bytes = 0;   // the file header included
        uint64_t read_begin = 0, read_end = 0;   // the read seqs it carries: [begin, end)
        uint64_t event_begin = 0, event_end = 0;
        std::string path;
    };
    struct Position {
        uint64_t seg_first = 0;
        uint64_t offset = 0;
        uint64_t id = 0;
    };
    struct FileWindow {
        int fd = -1;
        uint64_t seg = 0;
        std::string buf;
        uint64_t offset = 0;
    };
    struct Cursor {
        std::string name;
        int fd = -1;
        uint64_t acked = 0;
        uint64_t ack_written = ~0ull;
        Position pos;
        std::map<uint64_t, Position> inflight;
        uint64_t dropped = 0;
        FileWindow window;
    };
    struct Unwritten {
        uint64_t id, size;
        RecordKind kind;
        uint32_t count;
        uint64_t next_read_seq, next_event_seq;
    };

    void Migrate();
    void Recover();
    void RecoverSeq(bool tail_lost, uint64_t read_from_records, uint64_t event_from_records);
    bool WriteSeq(uint64_t read_ceiling, uint64_t event_ceiling, bool exact);
    bool OpenActive(uint64_t first_id);
    void Rotate();
    void FlushLocked();
    bool MakeRoom();
    void DropUnwritten();
    void DropFront(bool for_disk);
    void NoteDrop(uint64_t read_lo, uint64_t read_hi, uint64_t event_lo, uint64_t event_hi, uint64_t messages,
                  bool for_disk);
    void Compact(bool force_active);
    bool ResetActive();
    void WriteCursor(Cursor& c);
    uint64_t MinAcked() const;
    bool ReadAt(FileWindow& w, const Segment& seg, uint64_t offset, Record& out, uint64_t& size);
    bool Skip(const Segment& seg, uint64_t offset, uint64_t& next);
    bool NextLocked(Record& out, Cursor& c, bool from_tail);
    Segment* Find(uint64_t seg_first);
    void CloseWindows(uint64_t seg_first);

    mutable std::mutex m_mu;
    std::condition_variable m_appended;
    std::string m_dir;
    Options m_opt;
    uint64_t m_segmentBytes;
    std::deque<Segment> m_segs;
    int m_wfd = -1;
    int m_seqFd = -1;
    std::string m_wbuf;
    std::vector<Unwritten> m_unwritten; // the records in m_wbuf
    uint64_t m_written = 0; // bytes of the active segment already in its file
    uint64_t m_unsynced = 0;
    uint64_t m_nextId = 1;
    uint64_t m_nextReadSeq = 1, m_nextEventSeq = 1;
    uint64_t m_readCeiling = 0, m_eventCeiling = 0; // persisted in `seq`
    bool m_seqBlocked = false;
    bool m_diskFull = false;
    uint64_t m_totalBytes = 0;
    std::vector<Cursor> m_cursors;
    // Records appended while cursor 0 was at the end: handed out from memory, not read back.
    struct Tail {
        Record rec;
        Position pos;
        uint64_t size;
    };
    std::deque<Tail> m_tail;
    uint64_t m_tailBytes = 0;
    FileWindow m_replayWindow;
    Drops m_drops;
    Recovery m_recovery;
};

} // namespace gw
