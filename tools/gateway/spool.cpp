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
#include <fstream>
#include <stdexcept>

namespace gw {
namespace {

// Format 2. A segment file begins with kSegMagic; each record is a header, then the body: the
// topic, a NUL byte, the payload. Header: magic, body length, CRC-32 of everything after the CRC
// field (header rest and body), kind, count, id, append time, and the two sequence counters
// after the record.
constexpr char kSegMagic[8] = {'P', 'G', 'S', 'E', 'G', '0', '0', '2'};
constexpr uint64_t kSegHeader = sizeof kSegMagic;
constexpr uint32_t kRecMagic = 0x32524750; // "PGR2"
constexpr size_t kHeader = 4 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 8;
// Format 1: no file header; magic, length, CRC, id, the two counters, the body.
constexpr uint32_t kRecMagic1 = 0x31534750; // "PGS1"
constexpr size_t kHeader1 = 4 + 4 + 4 + 8 + 8 + 8;
// Recover and ReadAt take a greater length as damage before they use it to reach for the payload.
constexpr uint32_t kMaxPayload = 16u << 20;

// The seq mark: magic, the two ceilings (every number below them may have been used), whether the
// records on disk give the exact next numbers while the machine has not restarted, the boot id of
// that machine's run, a CRC-32 of all that. The file is preallocated, so that rewriting it in place
// needs no new block on a full disk.
constexpr char kSeqMagic[8] = {'P', 'G', 'S', 'E', 'Q', '0', '0', '1'};
constexpr size_t kSeqRecord = 8 + 8 + 8 + 4 + 36 + 4;
constexpr off_t kSeqFileBytes = 4096;
constexpr int kFormat = 2;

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

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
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

bool ReadFile(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    ::close(fd);
    return true;
}

std::string BootId()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    id.resize(36, '\0');
    return id;
}

// A valid record at `off` (its size), or 0.
uint64_t ValidAt(std::string_view d, uint64_t off, int version)
{
    const size_t header = version == 1 ? kHeader1 : kHeader;
    const uint32_t magic = version == 1 ? kRecMagic1 : kRecMagic;
    if (off > d.size() || d.size() - off < header || Get<uint32_t>(d.data() + off) != magic) {
        return 0;
    }
    const uint32_t len = Get<uint32_t>(d.data() + off + 4);
    if (len > kMaxPayload || d.size() - off - header < len ||
        Get<uint32_t>(d.data() + off + 8) != Crc32(d.data() + off + 12, header - 12 + len)) {
        return 0;
    }
    return header + len;
}

// `off` and `size` are a record that ValidAt found inside `d`: they fit its size_t.
RecordView View(std::string_view d, uint64_t off, uint64_t size, int version)
{
    const char* h = d.data() + off;
    const auto bodyBytes = [&](size_t header) { return static_cast<size_t>(size - header); };
    RecordView v;
    v.offset = off;
    v.size = size;
    std::string_view body;
    if (version == 1) {
        v.id = Get<uint64_t>(h + 12);
        v.next_read_seq = Get<uint64_t>(h + 20);
        v.next_event_seq = Get<uint64_t>(h + 28);
        body = std::string_view(h + kHeader1, bodyBytes(kHeader1));
    } else {
        const uint32_t kind = Get<uint32_t>(h + 12);
        v.kind = kind <= 2 ? static_cast<RecordKind>(kind) : RecordKind::Other;
        v.count = Get<uint32_t>(h + 16);
        v.id = Get<uint64_t>(h + 20);
        v.time_us = Get<int64_t>(h + 28);
        v.next_read_seq = Get<uint64_t>(h + 36);
        v.next_event_seq = Get<uint64_t>(h + 44);
        body = std::string_view(h + kHeader, bodyBytes(kHeader));
    }
    const auto nul = body.find('\0');
    v.topic = body.substr(0, nul);
    v.payload = nul == std::string_view::npos ? std::string_view() : body.substr(nul + 1);
    return v;
}

// The first valid record at or after `from`, or npos.
uint64_t Resync(std::string_view d, uint64_t from, int version, uint64_t& magics)
{
    const uint32_t magic = version == 1 ? kRecMagic1 : kRecMagic;
    const std::string_view m(reinterpret_cast<const char*>(&magic), 4);
    // Offsets past the data find nothing; those inside it fit its size_t (on a 32-bit system too).
    const auto find = [&](uint64_t pos) -> uint64_t {
        return pos > d.size() ? std::string_view::npos : d.find(m, static_cast<size_t>(pos));
    };
    for (uint64_t at = find(from); at != std::string_view::npos; at = find(at + 1)) {
        if (ValidAt(d, at, version) != 0) {
            return at;
        }
        ++magics;
    }
    return std::string_view::npos;
}

int VersionOf(std::string_view d)
{
    if (d.empty()) {
        return 0;
    }
    if (d.size() >= kSegHeader ? std::memcmp(d.data(), kSegMagic, kSegHeader) == 0
                               : std::memcmp(d.data(), kSegMagic, d.size()) == 0) {
        return 2;
    }
    // A damaged file header in front of format 2 records.
    if (d.size() >= kSegHeader + 4 && Get<uint32_t>(d.data() + kSegHeader) == kRecMagic) {
        return 2;
    }
    return 1;
}

// Format 1 records did not say what they carry: the topic's last level does, and a reads message
// holds one "seq" key per read.
void KindOf(std::string_view topic, std::string_view payload, RecordKind& kind, uint32_t& count)
{
    const auto ends = [&](std::string_view leaf) {
        return topic.size() >= leaf.size() && topic.substr(topic.size() - leaf.size()) == leaf;
    };
    kind = RecordKind::Other;
    count = 0;
    if (ends("/reads")) {
        kind = RecordKind::Reads;
        count = 1;
        if (!payload.empty() && payload[0] == '[') {
            count = 0;
            constexpr std::string_view key = "\"seq\":";
            for (size_t at = payload.find(key); at != std::string_view::npos; at = payload.find(key, at + key.size())) {
                ++count;
            }
        }
    } else if (ends("/events")) {
        kind = RecordKind::Event;
        count = 1;
    }
}

void Encode(std::string& out, uint64_t id, int64_t time_us, RecordKind kind, uint32_t count, uint64_t nrs,
            uint64_t nes, std::string_view topic, std::string_view payload)
{
    const auto len = static_cast<uint32_t>(topic.size() + 1 + payload.size());
    const size_t start = out.size();
    Put<uint32_t>(out, kRecMagic);
    Put<uint32_t>(out, len);
    Put<uint32_t>(out, 0);
    Put<uint32_t>(out, static_cast<uint32_t>(kind));
    Put<uint32_t>(out, count);
    Put<uint64_t>(out, id);
    Put<int64_t>(out, time_us);
    Put<uint64_t>(out, nrs);
    Put<uint64_t>(out, nes);
    out.append(topic);
    out.push_back('\0');
    out.append(payload);
    const uint32_t crc = Crc32(out.data() + start + 12, kHeader - 12 + len);
    std::memcpy(out.data() + start + 8, &crc, 4);
}

int64_t NowUsSpool()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool DiskError(int e)
{
    return e == ENOSPC || e == EDQUOT || e == EIO || e == EFBIG;
}

} // namespace

ScanResult ScanSegment(std::string_view d, const std::function<void(const RecordView&)>& each)
{
    ScanResult r;
    r.version = VersionOf(d);
    if (r.version == 0) {
        return r;
    }
    uint64_t off = r.version == 2 ? kSegHeader : 0;
    if (off > d.size()) {
        // A file header that did not reach the disk whole.
        r.torn_bytes = d.size();
        return r;
    }
    while (off < d.size()) {
        const uint64_t size = ValidAt(d, off, r.version);
        if (size == 0) {
            uint64_t magics = 0;
            const uint64_t next = Resync(d, off + 1, r.version, magics);
            if (next == std::string_view::npos) {
                r.torn_bytes = d.size() - off;
                break;
            }
            // Damage inside the file: the records after it are whole, only the damaged one is lost.
            const bool atMagic = Get<uint32_t>(d.data() + off) == (r.version == 1 ? kRecMagic1 : kRecMagic);
            r.corrupt_records += std::max<uint64_t>(1, magics + (atMagic ? 1 : 0));
            r.corrupt_bytes += next - off;
            off = next;
            continue;
        }
        if (each) {
            each(View(d, off, size, r.version));
        }
        ++r.records;
        off += size;
    }
    r.end = off;
    return r;
}

Spool::Spool(const std::string& dir, const Options& options)
    : m_dir(dir), m_opt(options),
      m_segmentBytes(std::clamp<uint64_t>(options.max_bytes / 8, 16 * 1024, 16u << 20))
{
    if (m_opt.cursors.empty()) {
        m_opt.cursors.emplace_back("mqtt");
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) {
        throw std::runtime_error(fmt::format("spool: cannot create {}: {}", m_dir, ec.message()));
    }
    Migrate();
    Recover();
}

Spool::~Spool()
{
    try {
        Sync();
    } catch (...) {
    }
    std::vector<int> fds{m_wfd, m_seqFd, m_replayWindow.fd};
    for (const Cursor& c : m_cursors) {
        fds.push_back(c.fd);
        fds.push_back(c.window.fd);
    }
    for (int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Format 1 to 2: every segment is rewritten with the file header and the record header of format
// 2 (a new file, synced, renamed over the old one, so that a stop half-way leaves each file whole in
// one format or the other), and `acked` becomes the first cursor's file.
void Spool::Migrate()
{
    std::string format;
    if (ReadFile(m_dir + "/format", format)) {
        int version = 0;
        if (std::sscanf(format.c_str(), "pelta-spool %d", &version) != 1) {
            throw std::runtime_error(fmt::format("spool: {}/format is not a spool format line", m_dir));
        }
        if (version > kFormat) {
            throw std::runtime_error(fmt::format(
                "spool: {} holds format {}, newer than this gateway reads ({}); use a newer gateway or another "
                "directory", m_dir, version, kFormat));
        }
    }
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) {
            ::unlink(e.path().c_str()); // a conversion that did not finish
            continue;
        }
        if (name.size() != 24 || name.compare(20, 4, ".seg") != 0) {
            continue;
        }
        std::string data;
        if (!ReadFile(e.path().string(), data) || VersionOf(data) != 1) {
            continue;
        }
        std::string out(kSegMagic, kSegHeader);
        ScanSegment(data, [&](const RecordView& v) {
            RecordKind kind;
            uint32_t count;
            KindOf(v.topic, v.payload, kind, count);
            Encode(out, v.id, 0, kind, count, v.next_read_seq, v.next_event_seq, v.topic, v.payload);
        });
        const std::string tmp = e.path().string() + ".new";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, out.data(), out.size()) || ::fdatasync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            ::unlink(tmp.c_str());
            errno = err;
            SysFail("converting " + e.path().string() + " to format 2");
        }
        ::close(fd);
        if (::rename(tmp.c_str(), e.path().c_str()) != 0) {
            SysFail("converting " + e.path().string() + " to format 2");
        }
        ++m_recovery.migrated_segments;
    }
    const std::string acked = m_dir + "/acked";
    const std::string first = m_dir + "/cursor." + m_opt.cursors.front();
    if (::access(acked.c_str(), F_OK) == 0 && ::access(first.c_str(), F_OK) != 0) {
        if (::rename(acked.c_str(), first.c_str()) != 0) {
            SysFail("renaming " + acked);
        }
    }
    if (format.empty()) {
        const std::string tmp = m_dir + "/format.new";
        const std::string text = fmt::format("pelta-spool {}\n", kFormat);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, text.data(), text.size()) || ::fdatasync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            errno = err;
            SysFail("cannot write " + m_dir + "/format");
        }
        ::close(fd);
        if (::rename(tmp.c_str(), (m_dir + "/format").c_str()) != 0) {
            SysFail("cannot write " + m_dir + "/format");
        }
    }
    SyncDir(m_dir);
}

void Spool::Recover()
{
    std::vector<bool> fresh;
    for (const std::string& name : m_opt.cursors) {
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos) {
            throw std::runtime_error(fmt::format("spool: '{}' is not a cursor name ([a-z0-9_-])", name));
        }
        Cursor c;
        c.name = name;
        const std::string path = m_dir + "/cursor." + name;
        c.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (c.fd < 0) {
            SysFail("cannot open " + path);
        }
        char ab[16];
        const bool valid = ::pread(c.fd, ab, sizeof ab, 0) == static_cast<ssize_t>(sizeof ab) &&
                           Get<uint64_t>(ab) == ~Get<uint64_t>(ab + 8);
        if (valid) {
            c.acked = Get<uint64_t>(ab);
        }
        fresh.push_back(!valid);
        m_cursors.push_back(std::move(c));
    }

    std::vector<std::pair<uint64_t, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 24 && name.compare(20, 4, ".seg") == 0 && name.find_first_not_of("0123456789") == 20) {
            files.emplace_back(std::stoull(name.substr(0, 20)), e.path().string());
        }
    }
    std::sort(files.begin(), files.end());

    std::vector<bool> placed(m_cursors.size(), false);
    uint64_t readFrom = 1, eventFrom = 1;
    bool tailLost = false;
    for (const auto& file : files) {
        const uint64_t first = file.first; // captured below (a structured binding cannot be, in C++20)
        const std::string& path = file.second;
        std::string data;
        if (!ReadFile(path, data)) {
            SysFail("cannot open " + path);
        }
        Segment seg{first, first - 1, 0, 0, 0, 0, 0, path};
        bool any = false;
        const ScanResult r = ScanSegment(data, [&](const RecordView& v) {
            if (!any) {
                seg.read_begin = v.next_read_seq - (v.kind == RecordKind::Reads ? v.count : 0);
                seg.event_begin = v.next_event_seq - (v.kind == RecordKind::Event ? 1 : 0);
                any = true;
            }
            seg.last_id = v.id;
            seg.read_end = readFrom = v.next_read_seq;
            seg.event_end = eventFrom = v.next_event_seq;
            ++m_recovery.records;
            for (size_t i = 0; i < m_cursors.size(); ++i) {
                // A new first consumer takes everything on disk; a new other one, what comes next.
                if (!placed[i] && (!fresh[i] || i == 0) && v.id > m_cursors[i].acked) {
                    m_cursors[i].pos = Position{first, v.offset, v.id};
                    placed[i] = true;
                }
            }
            if (v.id > m_cursors[0].acked || fresh[0]) {
                ++m_recovery.pending;
            }
            m_nextId = std::max(m_nextId, v.id + 1);
        });
        if (!any) {
            seg.read_begin = seg.read_end = readFrom;
            seg.event_begin = seg.event_end = eventFrom;
        }
        m_recovery.corrupt_records += r.corrupt_records;
        if (r.torn_bytes > 0 || r.end < kSegHeader) {
            // A torn tail: the last write did not reach the disk whole. Count what it held.
            m_recovery.torn_bytes += r.torn_bytes;
            uint64_t magics = 0;
            const std::string_view tail =
                std::string_view(data).substr(static_cast<size_t>(std::min<uint64_t>(r.end, data.size())));
            const uint32_t magic = kRecMagic;
            for (size_t at = tail.find(std::string_view(reinterpret_cast<const char*>(&magic), 4));
                 at != std::string_view::npos;
                 at = tail.find(std::string_view(reinterpret_cast<const char*>(&magic), 4), at + 4)) {
                ++magics;
            }
            if (r.torn_bytes > 0) {
                m_recovery.torn_records += std::max<uint64_t>(magics, 1);
                tailLost = true;
            }
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                SysFail("cannot open " + path);
            }
            bool ok = ::ftruncate(fd, static_cast<off_t>(std::max<uint64_t>(r.end, kSegHeader))) == 0;
            if (ok && r.end < kSegHeader) {
                ok = ::pwrite(fd, kSegMagic, kSegHeader, 0) == static_cast<ssize_t>(kSegHeader);
            }
            ::close(fd);
            if (!ok) {
                SysFail("cannot cut the torn tail of " + path);
            }
        }
        if (r.corrupt_records > 0) {
            tailLost = true; // a damaged record may have carried the highest numbers
        }
        seg.bytes = std::max<uint64_t>(r.end, kSegHeader);
        m_totalBytes += seg.bytes;
        m_segs.push_back(seg);
    }
    for (const Cursor& c : m_cursors) {
        m_nextId = std::max(m_nextId, c.acked + 1);
    }
    if (fresh[0]) {
        m_cursors[0].acked = 0; // a new first consumer takes everything on disk
    }

    if (m_segs.empty() || m_segs.back().bytes >= m_segmentBytes) {
        if (!OpenActive(m_nextId)) {
            SysFail("cannot create a segment in " + m_dir);
        }
    } else {
        Segment& last = m_segs.back();
        m_wfd = ::open(last.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_wfd < 0) {
            SysFail("cannot open " + last.path);
        }
        m_written = last.bytes;
    }
    for (size_t i = 0; i < m_cursors.size(); ++i) {
        Cursor& c = m_cursors[i];
        if (fresh[i] && i > 0) {
            c.acked = m_nextId - 1; // a new consumer starts with what comes next
        }
        if (!placed[i] || (fresh[i] && i > 0)) {
            c.pos = Position{m_segs.back().first_id, m_segs.back().bytes, m_nextId};
        }
        if (fresh[i]) {
            WriteCursor(c);
        }
    }
    RecoverSeq(tailLost, readFrom, eventFrom);
    const uint64_t before = m_totalBytes;
    Compact(true);
    m_recovery.reclaimed_bytes = before - m_totalBytes;
}

void Spool::RecoverSeq(bool tail_lost, uint64_t read_from_records, uint64_t event_from_records)
{
    const std::string path = m_dir + "/seq";
    m_seqFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_seqFd < 0) {
        SysFail("cannot open " + path);
    }
    struct stat st {};
    ::fstat(m_seqFd, &st);
    if (st.st_size < kSeqFileBytes && ::posix_fallocate(m_seqFd, 0, kSeqFileBytes) != 0 &&
        ::ftruncate(m_seqFd, kSeqFileBytes) != 0) {
        SysFail("cannot allocate " + path);
    }
    char b[kSeqRecord];
    const bool valid = ::pread(m_seqFd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b) &&
                       std::memcmp(b, kSeqMagic, 8) == 0 &&
                       Get<uint32_t>(b + kSeqRecord - 4) == Crc32(b, kSeqRecord - 4);
    m_nextReadSeq = read_from_records;
    m_nextEventSeq = event_from_records;
    if (valid) {
        m_readCeiling = Get<uint64_t>(b + 8);
        m_eventCeiling = Get<uint64_t>(b + 16);
        const bool exact = Get<uint32_t>(b + 24) == 1;
        const std::string boot(b + 28, 36);
        const std::string now = BootId();
        // While the machine has run on, every record written reached the file (the kernel holds it):
        // the records give the exact next numbers. After a machine restart, or when the log lost
        // records, numbers up to the mark may have been published from records that are gone.
        if (tail_lost || !exact || boot != now || now.front() == '\0') {
            m_nextReadSeq = std::max(m_nextReadSeq, m_readCeiling);
            m_nextEventSeq = std::max(m_nextEventSeq, m_eventCeiling);
            m_recovery.seq_jumped = m_nextReadSeq != read_from_records || m_nextEventSeq != event_from_records;
            m_recovery.seq_skipped_reads = m_nextReadSeq - read_from_records;
            m_recovery.seq_skipped_events = m_nextEventSeq - event_from_records;
        }
    }
    // The mark names this run of the machine (no new numbers are reserved until they are needed).
    WriteSeq(std::max(m_readCeiling, m_nextReadSeq), std::max(m_eventCeiling, m_nextEventSeq), true);
}

bool Spool::WriteSeq(uint64_t read_ceiling, uint64_t event_ceiling, bool exact)
{
    std::string b(kSeqMagic, 8);
    Put<uint64_t>(b, read_ceiling);
    Put<uint64_t>(b, event_ceiling);
    Put<uint32_t>(b, exact ? 1 : 0);
    b.append(BootId());
    Put<uint32_t>(b, Crc32(b.data(), b.size()));
    if (::pwrite(m_seqFd, b.data(), b.size(), 0) != static_cast<ssize_t>(b.size()) || ::fdatasync(m_seqFd) != 0) {
        m_seqBlocked = true;
        return false;
    }
    m_readCeiling = read_ceiling;
    m_eventCeiling = event_ceiling;
    m_seqBlocked = false;
    return true;
}

bool Spool::ReserveSeq(uint64_t next_read_seq, uint64_t next_event_seq)
{
    std::lock_guard lock(m_mu);
    if (!m_seqBlocked && next_read_seq <= m_readCeiling && next_event_seq <= m_eventCeiling) {
        return true;
    }
    uint64_t r = m_readCeiling, e = m_eventCeiling;
    if (next_read_seq > r) {
        r = next_read_seq + m_opt.seq_block;
    }
    if (next_event_seq > e) {
        e = next_event_seq + m_opt.seq_block;
    }
    return WriteSeq(r, e, true);
}

bool Spool::OpenActive(uint64_t first_id)
{
    Segment seg{first_id, first_id - 1, kSegHeader, m_nextReadSeq, m_nextReadSeq, m_nextEventSeq, m_nextEventSeq,
                SegmentPath(m_dir, first_id)};
    const int fd = ::open(seg.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    if (!WriteAll(fd, kSegMagic, kSegHeader)) {
        ::close(fd);
        ::unlink(seg.path.c_str());
        return false;
    }
    if (m_wfd >= 0) {
        ::close(m_wfd);
    }
    m_wfd = fd;
    SyncDir(m_dir);
    m_written = kSegHeader;
    m_totalBytes += kSegHeader;
    m_segs.push_back(seg);
    return true;
}

void Spool::Rotate()
{
    FlushLocked();
    if (!m_wbuf.empty()) {
        return; // the disk refused the last records: no new file either
    }
    ::fdatasync(m_wfd);
    // A disk with no room for a new file: the active segment grows on past its size.
    OpenActive(m_nextId);
}

uint64_t Spool::Append(std::string_view topic, std::string_view payload, RecordKind kind, uint32_t count,
                       uint64_t next_read_seq, uint64_t next_event_seq)
{
    std::lock_guard lock(m_mu);
    if (m_segs.back().bytes >= m_segmentBytes) {
        Rotate();
    }
    const uint64_t id = m_nextId++;
    const size_t start = m_wbuf.size();
    const int64_t now = NowUsSpool();
    Encode(m_wbuf, id, now, kind, count, next_read_seq, next_event_seq, topic, payload);
    const uint64_t size = m_wbuf.size() - start;
    m_unwritten.push_back(Unwritten{id, size, kind, count, next_read_seq, next_event_seq});

    Segment& seg = m_segs.back();
    if (seg.last_id < seg.first_id) {
        seg.read_begin = next_read_seq - (kind == RecordKind::Reads ? count : 0);
        seg.event_begin = next_event_seq - (kind == RecordKind::Event ? 1 : 0);
    }
    Cursor& c0 = m_cursors.front();
    const bool atEnd = c0.pos.id == id || (!m_tail.empty() && m_tail.back().rec.id + 1 == id);
    if (atEnd && m_tailBytes < 8u << 20) {
        m_tail.push_back(Tail{Record{id, now, std::string(topic), std::string(payload)},
                              Position{seg.first_id, seg.bytes, id}, size});
        m_tailBytes += size;
    } else {
        m_tail.clear();
        m_tailBytes = 0;
    }
    seg.last_id = id;
    seg.bytes += size;
    seg.read_end = next_read_seq;
    seg.event_end = next_event_seq;
    m_totalBytes += size;
    m_nextReadSeq = next_read_seq;
    m_nextEventSeq = next_event_seq;
    ++m_unsynced;
    if (m_wbuf.size() >= 256 * 1024) {
        FlushLocked();
    }
    while (m_totalBytes > m_opt.max_bytes && m_segs.size() > 1) {
        DropFront(false);
    }
    m_appended.notify_all();
    return id;
}

void Spool::Flush()
{
    std::lock_guard lock(m_mu);
    FlushLocked();
}

void Spool::FlushLocked()
{
    while (!m_wbuf.empty()) {
        if (WriteAll(m_wfd, m_wbuf.data(), m_wbuf.size())) {
            m_written += m_wbuf.size();
            m_wbuf.clear();
            m_unwritten.clear();
            m_diskFull = false;
            return;
        }
        const int err = errno;
        // A part may have reached the file: cut it back to the last whole record.
        if (::ftruncate(m_wfd, static_cast<off_t>(m_written)) != 0) {
            // Leave the part: the scan at the next start finds the records after it again.
        }
        m_diskFull = m_diskFull || DiskError(err) || err != 0;
        if (!MakeRoom()) {
            DropUnwritten();
            return;
        }
    }
}

// Room for the records in the buffer: the oldest acknowledged records first (the replay window
// given up), then the oldest unacknowledged ones. False when nothing is left to give up.
bool Spool::MakeRoom()
{
    // Acknowledged records are always the oldest: the front segment goes first either way.
    if (m_segs.size() > 1) {
        DropFront(true);
        return true;
    }
    Segment& active = m_segs.back();
    const uint64_t firstUnwritten = m_unwritten.empty() ? m_nextId : m_unwritten.front().id;
    // A file that cannot be cut back gives no room: the buffered records are given up instead.
    return active.first_id < firstUnwritten && m_written > kSegHeader && ResetActive();
}

// The records not yet in the file are given up (nothing older is left to make room for them):
// never handed out, so their ids are used again; their seqs are counted as dropped.
void Spool::DropUnwritten()
{
    if (m_unwritten.empty()) {
        return;
    }
    const Unwritten& f = m_unwritten.front();
    const Unwritten& l = m_unwritten.back();
    const uint64_t readLo = f.next_read_seq - (f.kind == RecordKind::Reads ? f.count : 0);
    const uint64_t eventLo = f.next_event_seq - (f.kind == RecordKind::Event ? 1 : 0);
    NoteDrop(readLo, l.next_read_seq, eventLo, l.next_event_seq, m_unwritten.size(), true);
    for (Cursor& c : m_cursors) {
        c.dropped += m_unwritten.size();
    }
    Segment& seg = m_segs.back();
    seg.bytes -= m_wbuf.size();
    m_totalBytes -= m_wbuf.size();
    seg.last_id = f.id - 1;
    seg.read_end = readLo;
    seg.event_end = eventLo;
    m_nextId = f.id;
    while (!m_tail.empty() && m_tail.back().rec.id >= f.id) {
        m_tailBytes -= m_tail.back().size;
        m_tail.pop_back();
    }
    m_unsynced -= std::min<uint64_t>(m_unsynced, m_unwritten.size());
    m_wbuf.clear();
    m_unwritten.clear();
    // The counters of the lost records were never written: a restart must not take its numbers
    // from the records on disk.
    WriteSeq(m_readCeiling, m_eventCeiling, false);
}

void Spool::NoteDrop(uint64_t read_lo, uint64_t read_hi, uint64_t event_lo, uint64_t event_hi, uint64_t messages,
                     bool for_disk)
{
    if (messages == 0) {
        return;
    }
    m_drops.messages += messages;
    if (read_hi > read_lo) {
        m_drops.read_lo = std::min(m_drops.read_lo, read_lo);
        m_drops.read_hi = std::max(m_drops.read_hi, read_hi - 1);
    }
    if (event_hi > event_lo) {
        m_drops.event_lo = std::min(m_drops.event_lo, event_lo);
        m_drops.event_hi = std::max(m_drops.event_hi, event_hi - 1);
    }
    m_drops.disk_full = m_drops.disk_full || for_disk;
}

// The oldest segment goes, with what it holds: each cursor that had not acknowledged its records
// counts them as dropped.
void Spool::DropFront(bool for_disk)
{
    const Segment seg = m_segs.front();
    uint64_t lost = 0;
    for (Cursor& c : m_cursors) {
        if (seg.last_id > c.acked && seg.last_id >= seg.first_id) {
            const uint64_t n = seg.last_id - std::max(c.acked, seg.first_id - 1);
            c.dropped += n;
            lost = std::max(lost, n);
            c.acked = seg.last_id;
        }
        c.inflight.erase(c.inflight.begin(), c.inflight.upper_bound(seg.last_id));
        if (c.pos.seg_first == seg.first_id || c.pos.id <= seg.last_id) {
            c.pos = Position{m_segs[1].first_id, kSegHeader, std::max(c.pos.id, seg.last_id + 1)};
        }
    }
    if (lost > 0) {
        NoteDrop(seg.read_begin, seg.read_end, seg.event_begin, seg.event_end, lost, for_disk);
    }
    while (!m_tail.empty() && m_tail.front().rec.id <= seg.last_id) {
        m_tailBytes -= m_tail.front().size;
        m_tail.pop_front();
    }
    CloseWindows(seg.first_id);
    ::unlink(seg.path.c_str());
    m_totalBytes -= seg.bytes;
    m_segs.pop_front();
    SyncDir(m_dir);
}

// The active segment starts again empty, in place (renamed to the next id and cut back to its
// header): no new file, so that this works on a full disk. Its written records go, counted as
// dropped for every cursor that had not acknowledged them; the buffered ones stay.
bool Spool::ResetActive()
{
    Segment& seg = m_segs.back();
    const uint64_t firstUnwritten = m_unwritten.empty() ? m_nextId : m_unwritten.front().id;
    const uint64_t lastWritten = firstUnwritten - 1;
    const uint64_t delta = m_written - kSegHeader;
    uint64_t readMid = seg.read_end, eventMid = seg.event_end;
    if (!m_unwritten.empty()) {
        const Unwritten& f = m_unwritten.front();
        readMid = f.next_read_seq - (f.kind == RecordKind::Reads ? f.count : 0);
        eventMid = f.next_event_seq - (f.kind == RecordKind::Event ? 1 : 0);
    }
    // The file first: nothing is counted or moved unless it is cut back.
    const std::string path = SegmentPath(m_dir, firstUnwritten);
    CloseWindows(seg.first_id);
    if (path != seg.path && ::rename(seg.path.c_str(), path.c_str()) != 0) {
        return false;
    }
    if (::ftruncate(m_wfd, static_cast<off_t>(kSegHeader)) != 0) {
        ::rename(path.c_str(), seg.path.c_str());
        return false;
    }
    uint64_t lost = 0;
    for (Cursor& c : m_cursors) {
        if (lastWritten > c.acked && lastWritten >= seg.first_id) {
            const uint64_t n = lastWritten - std::max(c.acked, seg.first_id - 1);
            c.dropped += n;
            lost = std::max(lost, n);
            c.acked = lastWritten;
        }
        c.inflight.erase(c.inflight.begin(), c.inflight.upper_bound(lastWritten));
    }
    if (lost > 0) {
        NoteDrop(seg.read_begin, readMid, seg.event_begin, eventMid, lost, true);
    }
    const uint64_t oldFirst = seg.first_id;
    seg.path = path;
    seg.first_id = firstUnwritten;
    seg.bytes -= delta;
    seg.read_begin = readMid;
    seg.event_begin = eventMid;
    m_totalBytes -= delta;
    m_written = kSegHeader;
    for (Cursor& c : m_cursors) {
        if (c.pos.seg_first == oldFirst) {
            c.pos = c.pos.id >= firstUnwritten
                        ? Position{firstUnwritten, c.pos.offset - delta, c.pos.id}
                        : Position{firstUnwritten, kSegHeader, firstUnwritten};
        }
        for (auto& [id, p] : c.inflight) {
            if (p.seg_first == oldFirst) {
                p = Position{firstUnwritten, p.offset - delta, id};
            }
        }
    }
    while (!m_tail.empty() && m_tail.front().rec.id < firstUnwritten) {
        m_tailBytes -= m_tail.front().size;
        m_tail.pop_front();
    }
    for (Tail& t : m_tail) {
        t.pos = Position{firstUnwritten, t.pos.offset - delta, t.pos.id};
    }
    SyncDir(m_dir);
    return true;
}

void Spool::Sync()
{
    std::lock_guard lock(m_mu);
    FlushLocked();
    if (m_unsynced > 0 && ::fdatasync(m_wfd) != 0 && DiskError(errno)) {
        m_diskFull = true;
    }
    m_unsynced = 0;
    for (Cursor& c : m_cursors) {
        WriteCursor(c);
    }
}

uint64_t Spool::unsynced() const
{
    std::lock_guard lock(m_mu);
    return m_unsynced;
}

void Spool::WriteCursor(Cursor& c)
{
    if (c.ack_written == c.acked) {
        return;
    }
    char ab[16];
    const uint64_t inv = ~c.acked;
    std::memcpy(ab, &c.acked, 8);
    std::memcpy(ab + 8, &inv, 8);
    // Not synced: an acknowledgement lost with the machine only means records sent twice. In place
    // in a file of its size, so that it needs no new block on a full disk.
    if (::pwrite(c.fd, ab, sizeof ab, 0) == static_cast<ssize_t>(sizeof ab)) {
        c.ack_written = c.acked;
    }
}

uint64_t Spool::MinAcked() const
{
    uint64_t m = ~0ull;
    for (const Cursor& c : m_cursors) {
        m = std::min(m, c.acked);
    }
    return m;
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

void Spool::CloseWindows(uint64_t seg_first)
{
    const auto close = [&](FileWindow& w) {
        if (w.fd >= 0 && w.seg == seg_first) {
            ::close(w.fd);
            w.fd = -1;
            w.buf.clear();
        }
    };
    for (Cursor& c : m_cursors) {
        close(c.window);
    }
    close(m_replayWindow);
}

bool Spool::ReadAt(FileWindow& w, const Segment& seg, uint64_t offset, Record& out, uint64_t& size)
{
    if (w.fd < 0 || w.seg != seg.first_id) {
        if (w.fd >= 0) {
            ::close(w.fd);
        }
        w.fd = ::open(seg.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (w.fd < 0) {
            return false;
        }
        w.seg = seg.first_id;
        w.buf.clear();
        w.offset = 0;
    }
    const auto fill = [&](uint64_t need) {
        if (offset >= w.offset && offset + need <= w.offset + w.buf.size()) {
            return true;
        }
        const size_t want = std::max<size_t>(static_cast<size_t>(need), 256 * 1024);
        w.buf.resize(want);
        const ssize_t r = ::pread(w.fd, w.buf.data(), want, static_cast<off_t>(offset));
        w.buf.resize(r > 0 ? static_cast<size_t>(r) : 0);
        w.offset = offset;
        return w.buf.size() >= need;
    };
    if (!fill(kHeader)) {
        return false;
    }
    const uint32_t len = Get<uint32_t>(w.buf.data() + (offset - w.offset) + 4);
    if (len > kMaxPayload || !fill(kHeader + len)) {
        return false;
    }
    const std::string_view d(w.buf.data() + (offset - w.offset), kHeader + len);
    if (ValidAt(d, 0, 2) == 0) {
        return false;
    }
    const RecordView v = View(d, 0, kHeader + len, 2);
    out.id = v.id;
    out.time_us = v.time_us;
    out.topic.assign(v.topic);
    out.payload.assign(v.payload);
    size = kHeader + len;
    return true;
}

// A record that fails its check while the spool runs (the disk changed under it): the next whole
// record of the segment, or its end.
bool Spool::Skip(const Segment& seg, uint64_t offset, uint64_t& next)
{
    std::string data;
    if (!ReadFile(seg.path, data)) {
        next = seg.bytes;
        return false;
    }
    uint64_t magics = 0;
    const uint64_t at = Resync(std::string_view(data).substr(0, static_cast<size_t>(std::min<uint64_t>(data.size(), seg.bytes))),
                               offset + 1, 2, magics);
    next = at == std::string_view::npos ? seg.bytes : at;
    ++m_recovery.corrupt_records;
    return true;
}

bool Spool::NextLocked(Record& out, Cursor& c, bool from_tail)
{
    if (from_tail) {
        while (!m_tail.empty() && m_tail.front().rec.id < c.pos.id) {
            m_tailBytes -= m_tail.front().size;
            m_tail.pop_front();
        }
        if (!m_tail.empty() && m_tail.front().rec.id == c.pos.id && m_wbuf.empty()) {
            Tail& t = m_tail.front();
            c.inflight.emplace(t.rec.id, t.pos);
            c.pos = Position{t.pos.seg_first, t.pos.offset + t.size, t.rec.id + 1};
            out = std::move(t.rec);
            m_tailBytes -= t.size;
            m_tail.pop_front();
            return true;
        }
    }
    while (c.pos.id < m_nextId) {
        Segment* seg = Find(c.pos.seg_first);
        if (!seg || c.pos.offset >= seg->bytes) {
            // Past the end of this segment (or it is gone): on to the next one.
            auto it = std::find_if(m_segs.begin(), m_segs.end(),
                                   [&](const Segment& s) { return s.first_id > c.pos.seg_first; });
            if (it == m_segs.end()) {
                return false;
            }
            c.pos = Position{it->first_id, kSegHeader, std::max(c.pos.id, it->first_id)};
            continue;
        }
        if (seg == &m_segs.back() && c.pos.offset + kHeader > m_written) {
            FlushLocked(); // may give records up for a full disk: look again
            if (c.pos.offset + kHeader > m_written) {
                return false;
            }
            continue;
        }
        uint64_t size = 0;
        if (!ReadAt(c.window, *seg, c.pos.offset, out, size)) {
            uint64_t next = 0;
            Skip(*seg, c.pos.offset, next);
            c.pos.offset = next;
            continue;
        }
        c.inflight.emplace(out.id, c.pos);
        c.pos.offset += size;
        c.pos.id = out.id + 1;
        return true;
    }
    return false;
}

bool Spool::Next(Record& out, size_t cursor)
{
    std::lock_guard lock(m_mu);
    return NextLocked(out, m_cursors.at(cursor), cursor == 0);
}

void Spool::Ack(uint64_t id, size_t cursor)
{
    std::lock_guard lock(m_mu);
    Cursor& c = m_cursors.at(cursor);
    if (c.inflight.erase(id) == 0) {
        return;
    }
    const uint64_t acked = c.inflight.empty() ? c.pos.id - 1 : c.inflight.begin()->first - 1;
    if (acked > c.acked) {
        c.acked = acked;
        Compact(false);
    }
}

void Spool::Rewind(size_t cursor)
{
    std::lock_guard lock(m_mu);
    Cursor& c = m_cursors.at(cursor);
    if (!c.inflight.empty()) {
        c.pos = c.inflight.begin()->second;
        c.inflight.clear();
        if (cursor == 0) {
            m_tail.clear();
            m_tailBytes = 0;
        }
    }
}

size_t Spool::inflight(size_t cursor) const
{
    std::lock_guard lock(m_mu);
    return m_cursors.at(cursor).inflight.size();
}

uint64_t Spool::pending(size_t cursor) const
{
    std::lock_guard lock(m_mu);
    return m_nextId - 1 - std::min(m_nextId - 1, m_cursors.at(cursor).acked);
}

uint64_t Spool::dropped(size_t cursor) const
{
    std::lock_guard lock(m_mu);
    return m_cursors.at(cursor).dropped;
}

size_t Spool::cursor(std::string_view name) const
{
    for (size_t i = 0; i < m_cursors.size(); ++i) {
        if (m_cursors[i].name == name) {
            return i;
        }
    }
    return npos;
}

uint64_t Spool::ReadAfter(uint64_t after_id, size_t max, std::vector<Record>& out)
{
    std::lock_guard lock(m_mu);
    uint64_t oldest = m_nextId;
    for (const Segment& s : m_segs) {
        if (s.last_id >= s.first_id) {
            oldest = s.first_id;
            break;
        }
    }
    size_t taken = 0;
    for (size_t i = 0; i < m_segs.size() && taken < max; ++i) {
        if (m_segs[i].last_id <= after_id || m_segs[i].last_id < m_segs[i].first_id) {
            continue;
        }
        if (i + 1 == m_segs.size()) {
            FlushLocked();
            if (i >= m_segs.size()) {
                break;
            }
        }
        const Segment seg = m_segs[i];
        uint64_t off = kSegHeader;
        while (off < std::min(seg.bytes, i + 1 == m_segs.size() ? m_written : seg.bytes) && taken < max) {
            Record r;
            uint64_t size = 0;
            if (!ReadAt(m_replayWindow, seg, off, r, size)) {
                uint64_t next = 0;
                Skip(seg, off, next);
                off = next;
                continue;
            }
            off += size;
            if (r.id > after_id) {
                out.push_back(std::move(r));
                ++taken;
            }
        }
    }
    return oldest;
}

bool Spool::WaitForAppend(uint64_t after_id, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mu);
    return m_appended.wait_for(lock, wait, [&] { return m_nextId - 1 > after_id; });
}

uint64_t Spool::last_id() const
{
    std::lock_guard lock(m_mu);
    return m_nextId - 1;
}

uint64_t Spool::bytes() const
{
    std::lock_guard lock(m_mu);
    return m_totalBytes;
}

bool Spool::disk_full() const
{
    std::lock_guard lock(m_mu);
    return m_diskFull;
}

bool Spool::seq_blocked() const
{
    std::lock_guard lock(m_mu);
    return m_seqBlocked;
}

Spool::Drops Spool::TakeDrops()
{
    std::lock_guard lock(m_mu);
    Drops d = m_drops;
    m_drops = Drops{};
    return d;
}

// Acknowledged segments go, oldest first, as long as the replay window stays filled; the active
// one too once it is wholly acknowledged (at start and on a full disk at any size, else once it has
// grown to a quarter of a segment).
void Spool::Compact(bool force_active)
{
    const uint64_t minAcked = MinAcked();
    uint64_t ackedBytes = 0;
    for (const Segment& s : m_segs) {
        if (s.last_id <= minAcked) {
            ackedBytes += s.bytes - kSegHeader;
        }
    }
    bool removed = false;
    while (m_segs.size() > 1 && m_segs.front().last_id <= minAcked &&
           ackedBytes - (m_segs.front().bytes - kSegHeader) >= m_opt.replay_bytes) {
        ackedBytes -= m_segs.front().bytes - kSegHeader;
        CloseWindows(m_segs.front().first_id);
        ::unlink(m_segs.front().path.c_str());
        m_totalBytes -= m_segs.front().bytes;
        m_segs.pop_front();
        removed = true;
    }
    if (removed) {
        SyncDir(m_dir);
    }
    const Segment& active = m_segs.back();
    const uint64_t body = active.bytes - kSegHeader;
    if (m_segs.size() == 1 && active.last_id <= minAcked && active.last_id >= active.first_id &&
        m_unwritten.empty() && body > 0 && ackedBytes - body >= m_opt.replay_bytes &&
        (force_active || m_diskFull || body >= m_segmentBytes / 4)) {
        ResetActive();
    }
}

} // namespace gw
