/*
 * Keeps outgoing messages on disk, in order, until they are acknowledged. Append adds records to
 * the newest segment file and Sync makes them durable. Next hands records out from a cursor and
 * notes them as in flight; Ack moves the acknowledged mark, behind which whole segments are
 * deleted, and Rewind goes back to the oldest unacknowledged record. The constructor rebuilds the
 * ids, the counters and the cursor from the files, so a restart continues where the last run
 * stopped. No lock is taken, so calls on one Spool must not overlap.
 */
#include "spool.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace gw {
namespace {

// Record layout: magic, payload length, CRC-32 of everything after the CRC field, then the id and
// the two sequence counters, then the payload: topic, a NUL byte, the JSON text.
constexpr uint32_t kMagic = 0x31534750; // "PGS1"
// 36 bytes, with the fields at offsets 0, 4, 8, 12, 20 and 28; the literals in Recover, Append and
// ReadAt must follow this layout. A 3-byte topic with 10 bytes of JSON gives a length of 3 + 1 +
// 10 = 14, a record of 50 bytes and a CRC over 24 + 14 = 38.
constexpr size_t kHeader = 4 + 4 + 4 + 8 + 8 + 8;
// Recover and ReadAt take a greater length as damage before they use it to reach for the payload.
constexpr uint32_t kMaxPayload = 16u << 20;

// The common reflected CRC-32, one table lookup per byte. The inversions at both ends let a call
// continue from an earlier result passed as `crc`.
uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

// Copies bytes in the machine's own order, so the files can only be read on a machine of the same
// endianness.
template <typename T> void Put(std::string& s, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

// Goes through memcpy because fields inside a buffer can sit at unaligned addresses.
template <typename T> T Get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Reads errno, so it has to follow the failed call before anything else can change it.
[[noreturn]] void SysFail(const std::string& what)
{
    throw std::runtime_error(fmt::format("spool: {}: {}", what, std::strerror(errno)));
}

// write may take only part of the data or be interrupted by a signal, hence the loop.
void WriteAll(int fd, const char* p, size_t n, const std::string& what)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            SysFail(what);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// A new or removed file name is durable only once its directory is synced. This is best effort: a
// failure is not reported.
void SyncDir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An unsigned 64-bit id has at most 20 digits, so with zero padding the names sort in id order.
std::string SegmentPath(const std::string& dir, uint64_t first_id)
{
    return fmt::format("{}/{:020}.seg", dir, first_id);
}

} // namespace

// A segment is the unit of deletion, so its size is an eighth of the limit, held between 16 KiB
// and 16 MiB: a limit of 64 MiB gives 8 MiB segments, 1 GiB gives 16 MiB.
Spool::Spool(const std::string& dir, uint64_t max_bytes)
    : m_dir(dir), m_maxBytes(max_bytes),
      m_segmentBytes(std::clamp<uint64_t>(max_bytes / 8, 16 * 1024, 16u << 20))
{
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        throw std::runtime_error(fmt::format("spool: cannot create {}: {}", m_dir, ec.message()));
    }
    Recover();
}

Spool::~Spool()
{
    // Sync can throw, and an exception must not leave a destructor.
    try {
        Sync();
    } catch (...) {
    }
    for (int fd : {m_wfd, m_ackFd, m_rfd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Spool::Recover()
{
    const std::string ackPath = m_dir + "/acked";
    m_ackFd = ::open(ackPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_ackFd < 0) {
        SysFail("cannot open " + ackPath);
    }
    char ab[16];
    // The mark is stored beside its complement. A new, short or half-written file fails the test
    // and leaves m_acked as it was; so does one of all zeros.
    if (::pread(m_ackFd, ab, sizeof ab, 0) == static_cast<ssize_t>(sizeof ab) &&
        Get<uint64_t>(ab) == ~Get<uint64_t>(ab + 8)) {
        m_acked = Get<uint64_t>(ab);
    }

    std::vector<std::pair<uint64_t, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
        const std::string name = e.path().filename().string();
        // Accepts exactly 20 digits and the suffix, which passes over the "acked" file in the same
        // directory.
        if (name.size() == 24 && name.compare(20, 4, ".seg") == 0 &&
            name.find_first_not_of("0123456789") == 20) {
            files.emplace_back(std::stoull(name.substr(0, 20)), e.path().string());
        }
    }
    std::sort(files.begin(), files.end());

    bool cursorSet = false;
    for (const auto& [first, path] : files) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            SysFail("cannot open " + path);
        }
        std::string data;
        {
            struct stat st {};
            ::fstat(fd, &st);
            data.resize(static_cast<size_t>(st.st_size));
            size_t got = 0;
            while (got < data.size()) {
                const ssize_t r = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
                if (r <= 0) {
                    break;
                }
                got += static_cast<size_t>(r);
            }
            data.resize(got);
        }
        // An empty segment has last_id one below first_id.
        Segment seg{first, first - 1, 0, path};
        size_t off = 0;
        while (off < data.size()) {
            // The checks run in this order so that the header is known to be present before its
            // length is read, and the payload before the CRC runs over it.
            bool ok = data.size() - off >= kHeader && Get<uint32_t>(data.data() + off) == kMagic;
            uint32_t len = 0;
            if (ok) {
                len = Get<uint32_t>(data.data() + off + 4);
                ok = len <= kMaxPayload && data.size() - off - kHeader >= len &&
                     Get<uint32_t>(data.data() + off + 8) ==
                         Crc32(data.data() + off + 12, kHeader - 12 + len);
            }
            if (!ok) {
                // A torn tail: the last write did not reach the disk whole. Count what it held.
                m_recovery.torn_bytes += data.size() - off;
                // Counts the magic numbers from the bad record on, as an estimate of the records
                // lost. A tail too short to hold even one still counts as one record.
                size_t scan = off;
                uint64_t lost = 0;
                while ((scan = data.find(std::string_view(reinterpret_cast<const char*>(&kMagic), 4), scan)) !=
                       std::string::npos) {
                    ++lost;
                    scan += 4;
                }
                m_recovery.torn_records += std::max<uint64_t>(lost, 1);
                if (::ftruncate(fd, static_cast<off_t>(off)) != 0) {
                    SysFail("cannot cut the torn tail of " + path);
                }
                break;
            }
            const char* h = data.data() + off;
            const uint64_t id = Get<uint64_t>(h + 12);
            seg.last_id = id;
            // Every record carries both counters, so the last intact one decides where they
            // resume.
            m_nextReadSeq = Get<uint64_t>(h + 20);
            m_nextEventSeq = Get<uint64_t>(h + 28);
            ++m_recovery.records;
            if (id > m_acked) {
                ++m_recovery.pending;
                // The cursor goes to the first record above the acknowledged mark: with a mark of
                // 150 and records 101 to 200, it starts at 151 with 50 pending.
                if (!cursorSet) {
                    m_cursor = Position{first, off, id};
                    cursorSet = true;
                }
            }
            m_nextId = id + 1;
            off += kHeader + len;
        }
        seg.bytes = off;
        ::close(fd);
        m_totalBytes += seg.bytes;
        m_segs.push_back(seg);
    }
    // The mark can be ahead of the records found on disk. A new record with an id at or below it
    // would count as already acknowledged.
    m_nextId = std::max(m_nextId, m_acked + 1);

    if (m_segs.empty() || m_segs.back().bytes >= m_segmentBytes) {
        OpenActive(m_nextId);
    } else {
        // The tail has been cut, so appended records follow directly on an intact one.
        Segment& last = m_segs.back();
        m_wfd = ::open(last.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_wfd < 0) {
            SysFail("cannot open " + last.path);
        }
        m_written = last.bytes;
    }
    // Nothing is pending, so the cursor waits where the next record will go. This comes after the
    // active segment is chosen, because m_segs must not be empty here.
    if (!cursorSet) {
        m_cursor = Position{m_segs.back().first_id, m_segs.back().bytes, m_nextId};
    }
    Compact();
}

void Spool::OpenActive(uint64_t first_id)
{
    Segment seg{first_id, first_id - 1, 0, SegmentPath(m_dir, first_id)};
    m_wfd = ::open(seg.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (m_wfd < 0) {
        SysFail("cannot create " + seg.path);
    }
    SyncDir(m_dir);
    m_written = 0;
    m_segs.push_back(seg);
}

// The buffer still holds records of the old segment, so it is flushed before the switch. The old
// file is synced here because later calls to Sync reach only the new one.
void Spool::Rotate()
{
    Flush();
    if (::fdatasync(m_wfd) != 0) {
        SysFail("fdatasync");
    }
    ::close(m_wfd);
    OpenActive(m_nextId);
}

// Returns the id to pass to Ack later. The record may stay in memory until a flush, and is durable
// only after Sync or a rotation. The topic must not contain a NUL byte, since the first one ends
// it.
uint64_t Spool::Append(std::string_view topic, std::string_view payload, uint64_t next_read_seq,
                       uint64_t next_event_seq)
{
    // Tested before the id is taken, so that a new segment is named after this very record. A
    // segment may therefore exceed its size by one record.
    if (m_segs.back().bytes >= m_segmentBytes) {
        Rotate();
    }
    const uint64_t id = m_nextId++;
    const auto len = static_cast<uint32_t>(topic.size() + 1 + payload.size());
    const size_t start = m_wbuf.size();
    Put<uint32_t>(m_wbuf, kMagic);
    Put<uint32_t>(m_wbuf, len);
    Put<uint32_t>(m_wbuf, 0);
    Put<uint64_t>(m_wbuf, id);
    Put<uint64_t>(m_wbuf, next_read_seq);
    Put<uint64_t>(m_wbuf, next_event_seq);
    m_wbuf.append(topic);
    m_wbuf.push_back('\0');
    m_wbuf.append(payload);
    const uint32_t crc = Crc32(m_wbuf.data() + start + 12, kHeader - 12 + len);
    // Fills in the CRC left at zero above; `start` is needed because earlier records may still be
    // in the buffer.
    std::memcpy(m_wbuf.data() + start + 8, &crc, 4);

    Segment& seg = m_segs.back();
    // m_tail keeps recent records in memory so that a reader who keeps up needs no disk reads. It
    // must be an unbroken run of ids: it starts when the cursor stands at this record and grows
    // only by the next id. Past 8 MiB it is emptied, and Next reads from the files until it has
    // caught up.
    const bool atEnd = m_cursor.id == id || (!m_tail.empty() && m_tail.back().rec.id + 1 == id);
    if (atEnd && m_tailBytes < 8u << 20) {
        m_tail.push_back(Tail{Record{id, std::string(topic), std::string(payload)},
                              Position{seg.first_id, seg.bytes, id}, kHeader + len});
        m_tailBytes += kHeader + len;
    } else {
        m_tail.clear();
        m_tailBytes = 0;
    }
    seg.last_id = id;
    seg.bytes += kHeader + len;
    m_totalBytes += kHeader + len;
    m_nextReadSeq = next_read_seq;
    m_nextEventSeq = next_event_seq;
    ++m_unsynced;
    if (m_wbuf.size() >= 256 * 1024) {
        Flush();
    }
    // The active segment is never dropped, so the total can stay above the limit while it is the
    // only one.
    while (m_totalBytes > m_maxBytes && m_segs.size() > 1) {
        DropOldest();
    }
    return id;
}

void Spool::Flush()
{
    if (!m_wbuf.empty()) {
        WriteAll(m_wfd, m_wbuf.data(), m_wbuf.size(), "write");
        m_written += m_wbuf.size();
        m_wbuf.clear();
    }
}

// After this returns, all records appended so far are on disk. The acknowledged mark is written
// only here, not on each Ack.
void Spool::Sync()
{
    Flush();
    if (m_unsynced > 0 && ::fdatasync(m_wfd) != 0) {
        SysFail("fdatasync");
    }
    m_unsynced = 0;
    WriteAcked();
}

void Spool::WriteAcked()
{
    char ab[16];
    const uint64_t inv = ~m_acked;
    std::memcpy(ab, &m_acked, 8);
    std::memcpy(ab + 8, &inv, 8);
    if (m_ackWritten == m_acked) {
        return;
    }
    if (::pwrite(m_ackFd, ab, sizeof ab, 0) != static_cast<ssize_t>(sizeof ab)) {
        SysFail("write acked");
    }
    // Not synced: an acknowledgement lost with the machine only means events sent twice.
    m_ackWritten = m_acked;
}

Spool::Segment* Spool::Find(uint64_t seg_first)
{
    for (Segment& s : m_segs) {
        if (s.first_id == seg_first) {
            return &s;
        }
    }
    return nullptr;
}

// Returns false if no plausible record starts at the offset. `seg` must be the element in m_segs,
// not a copy, because the active segment is recognised by its address.
bool Spool::ReadAt(const Segment& seg, uint64_t offset, Record& out, uint64_t& size)
{
    const bool active = &seg == &m_segs.back();
    // seg.bytes also counts buffered records, m_written only those handed to the file. Flushes end
    // on record boundaries, so a header within m_written means the whole record is there.
    if (active && offset + kHeader > m_written) {
        Flush();
    }
    if (m_rfd < 0 || m_rfdSeg != seg.first_id) {
        if (m_rfd >= 0) {
            ::close(m_rfd);
        }
        m_rfd = ::open(seg.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_rfd < 0) {
            SysFail("cannot open " + seg.path);
        }
        m_rfdSeg = seg.first_id;
        m_rbuf.clear();
        m_rbufOffset = 0;
    }
    // Serves sequential reads from a window of at least 256 KiB. The window is cut to the bytes
    // actually read, so records appended later cause a fresh read.
    const auto fill = [&](uint64_t need) {
        if (offset >= m_rbufOffset && offset + need <= m_rbufOffset + m_rbuf.size()) {
            return true;
        }
        const size_t want = std::max<size_t>(static_cast<size_t>(need), 256 * 1024);
        m_rbuf.resize(want);
        const ssize_t r = ::pread(m_rfd, m_rbuf.data(), want, static_cast<off_t>(offset));
        m_rbuf.resize(r > 0 ? static_cast<size_t>(r) : 0);
        m_rbufOffset = offset;
        return m_rbuf.size() >= need;
    };
    if (!fill(kHeader)) {
        return false;
    }
    const char* h = m_rbuf.data() + (offset - m_rbufOffset);
    const uint32_t len = Get<uint32_t>(h + 4);
    if (Get<uint32_t>(h) != kMagic || len > kMaxPayload) {
        return false;
    }
    if (!fill(kHeader + len)) {
        return false;
    }
    // The second fill may have moved or reloaded the buffer, so the pointer is computed again.
    h = m_rbuf.data() + (offset - m_rbufOffset);
    out.id = Get<uint64_t>(h + 12);
    const std::string_view body(h + kHeader, len);
    const auto nul = body.find('\0');
    out.topic.assign(body.substr(0, nul));
    out.payload.assign(nul == std::string_view::npos ? std::string_view() : body.substr(nul + 1));
    size = kHeader + len;
    return true;
}

// Takes the record from m_tail if it is there, otherwise from the segment files. Either way its
// position goes into m_inflight, so that Rewind can return to it.
bool Spool::Next(Record& out)
{
    while (!m_tail.empty() && m_tail.front().rec.id < m_cursor.id) {
        m_tailBytes -= m_tail.front().size;
        m_tail.pop_front();
    }
    if (!m_tail.empty() && m_tail.front().rec.id == m_cursor.id) {
        Tail& t = m_tail.front();
        m_inflight.emplace(t.rec.id, t.pos);
        m_cursor = Position{t.pos.seg_first, t.pos.offset + t.size, t.rec.id + 1};
        out = std::move(t.rec);
        m_tailBytes -= t.size;
        m_tail.pop_front();
        return true;
    }
    while (m_cursor.id < m_nextId) {
        Segment* seg = Find(m_cursor.seg_first);
        if (!seg) {
            return false;
        }
        if (m_cursor.offset >= seg->bytes) {
            // Past the end of this segment: on to the next one.
            auto it = std::find_if(m_segs.begin(), m_segs.end(),
                                   [&](const Segment& s) { return s.first_id > m_cursor.seg_first; });
            if (it == m_segs.end()) {
                return false;
            }
            m_cursor = Position{it->first_id, 0, m_cursor.id};
            continue;
        }
        uint64_t size = 0;
        if (!ReadAt(*seg, m_cursor.offset, out, size)) {
            throw std::runtime_error(fmt::format("spool: unreadable record at {}:{}", seg->path, m_cursor.offset));
        }
        m_inflight.emplace(out.id, m_cursor);
        m_cursor.offset += size;
        // Taken from the record rather than counted up, so that a gap in the ids is stepped over.
        m_cursor.id = out.id + 1;
        return true;
    }
    return false;
}

// Acknowledgements may come in any order, but the mark moves only over an unbroken run. With 5, 6
// and 7 in flight, acknowledging 7 leaves the mark at 4, then 5 moves it to 5, and 6 moves it to
// 7. Unknown or repeated ids are ignored.
void Spool::Ack(uint64_t id)
{
    if (m_inflight.erase(id) == 0) {
        return;
    }
    const uint64_t acked = m_inflight.empty() ? m_cursor.id - 1 : m_inflight.begin()->first - 1;
    if (acked > m_acked) {
        m_acked = acked;
        Compact();
    }
}

// Hands out again everything from the oldest record in flight, including later ones already
// acknowledged out of order. m_tail is emptied because it no longer begins at the cursor.
void Spool::Rewind()
{
    if (!m_inflight.empty()) {
        m_cursor = m_inflight.begin()->second;
        m_inflight.clear();
        m_tail.clear();
        m_tailBytes = 0;
    }
}

void Spool::Compact()
{
    bool removed = false;
    // The last segment always stays, since Append and Recover rely on m_segs.back().
    while (m_segs.size() > 1 && m_segs.front().last_id <= m_acked) {
        // An open descriptor would keep the deleted file's space in use.
        if (m_rfd >= 0 && m_rfdSeg == m_segs.front().first_id) {
            ::close(m_rfd);
            m_rfd = -1;
        }
        ::unlink(m_segs.front().path.c_str());
        m_totalBytes -= m_segs.front().bytes;
        m_segs.pop_front();
        removed = true;
    }
    if (removed) {
        SyncDir(m_dir);
    }
}

// Needs at least two segments, as the loop in Append ensures. Raising the mark to the segment's
// end is what lets Compact delete it.
void Spool::DropOldest()
{
    Segment seg = m_segs.front();
    if (seg.last_id > m_acked) {
        // Counts only unacknowledged records: for a segment of 101 to 200 with the mark at 150, 50
        // are dropped.
        m_dropped += seg.last_id - std::max(m_acked, seg.first_id - 1);
        m_acked = seg.last_id;
    }
    // A late Ack for a dropped record then finds nothing and has no effect.
    m_inflight.erase(m_inflight.begin(), m_inflight.upper_bound(seg.last_id));
    m_tail.clear();
    m_tailBytes = 0;
    if (m_cursor.seg_first == seg.first_id) {
        m_cursor = Position{m_segs[1].first_id, 0, seg.last_id + 1};
    }
    Compact();
}

} // namespace gw
