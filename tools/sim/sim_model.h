// The reader model of pelta-sim: settings, tag populations, streams, firmware update and faults.
// It knows nothing about file descriptors: bytes go in through Input, frames come out as chunks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// Words travel most significant byte first: the high and low byte of a value, the word at b.
inline uint8_t Hi(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
inline uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
inline uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// The status bytes of a command carried out and of a request the reader refuses.
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kBadParam = 0x01;

// One piece of output for the link: wait delayMs, write the bytes, then maybe drop the link.
struct Chunk {
    Bytes bytes;
    uint32_t delayMs = 0;
    bool drop = false;
};

// A fault rule: which reply frames it hits and what it does to them.
struct FaultRule {
    enum class Kind { Noise, BadCheck, Gap, Delay, Status, StatusFrame, Drop };
    Kind kind = Kind::Noise;
    int32_t command = -1;   // reply command code, -1 for any
    uint32_t nth = 1;       // first matching reply that it hits (1-based)
    uint32_t count = 1;     // how many replies it hits from there on, 0 for all
    uint32_t value = 0;     // noise bytes, milliseconds, or status byte
    uint32_t offset = 3;    // split or drop position inside the frame (gap, drop)
    uint32_t seen = 0;      // matching replies so far
};

struct Tag {
    Bytes uii;                            // UII (EPC) bytes, even length
    std::array<Bytes, 4> banks;           // 0 passwords, 1 UII bank, 2 TID, 3 user; 16-bit words, big-endian
    std::array<uint8_t, 5> lock{};        // areas: kill pwd, access pwd, UII, TID, user; 0 open, 1 locked, 2 permalocked
    std::map<uint32_t, uint16_t> permalock[4];  // block permalock words by bank and block index
    bool killed = false;
    uint16_t rssi = 0;
    uint32_t KillPassword() const;
    uint32_t AccessPassword() const;
};

struct Config {
    uint32_t seed = 1;
    uint32_t isoTags = 4;
    uint32_t gbTags = 2;
    uint32_t uiiBytes = 12;      // UII length of every generated tag
    std::vector<Bytes> isoUiis;  // given UIIs of the first ISO tags (the rest are generated)
    std::vector<Bytes> gbUiis;   // given UIIs of the first GB tags
    uint32_t userWords = 32;
    uint32_t rate = 50;          // tag reports (and other stream frames) per second, 0 as fast as the link takes
    uint32_t updateBlock = 128;  // size of one raw firmware block
    std::vector<uint32_t> nakPattern;  // raw block attempts (1-based) answered with NAK
    uint32_t sjcFrames = 8;
    uint32_t sensFrames = 4;
    uint16_t statusWord = 0x0000;
    std::string model = "PELTA-SIM UHF";
    std::string serial = "SIM0000001";
    std::string firmware = "FW 1.0.0";
    std::vector<FaultRule> faults;
};

// Settings that a Set stores and its Get returns; the save commands keep a copy.
struct Settings {
    // general
    uint8_t power[2] = {0x1E, 0x1E};
    uint8_t freq[8] = {0x01, 0x03, 0x84, 0x00, 0x7D, 0x00, 0x32, 0x00};
    uint8_t antenna = 1;
    uint8_t modulation = 0;
    uint8_t rfidType = 0;
    uint8_t duty[5] = {0, 0, 0, 0x03, 0xE8};
    uint8_t temperature[2] = {0x50, 0x46};
    uint8_t sleep[3] = {0, 0, 0};
    uint8_t network[14] = {0xC0, 0xA8, 0x01, 0x64, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01, 0x13, 0x88};
    std::map<uint8_t, Bytes> selectSort;   // by selector: control 4, pointer 2, mask length, mask
    std::map<uint8_t, Bytes> queryCfg;     // by selector: 3 bytes
    std::map<uint8_t, uint8_t> rfParam;    // commands 0x0083/0x0084, by selector
    // GB
    uint8_t gbRf[5] = {0, 0, 0, 0, 0};
    Bytes gbSort = {0x00, 0x01, 0x00, 0x20, 0x00};  // target*4+rule, bank, pointer, mask length, mask
    uint8_t gbQuery = 0;
    uint8_t gbCoil[3] = {0, 0, 0};
    // ISO
    Bytes isoSelect = {0x00, 0x00, 0x01, 0x00, 0x20, 0x00};  // lead, flags, bank, pointer, mask length, mask
    uint8_t isoQuery = 0;
    uint8_t isoCoil[2] = {0, 0};
};

class Reader {
public:
    explicit Reader(const Config& config);

    // Raw bytes from the link at time nowMs; replies are appended to out.
    void Input(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<Chunk>& out);
    // Emits the next stream frame if one is due at nowMs. Call it when the link's output is idle.
    void Poll(uint64_t nowMs, std::vector<Chunk>& out);
    // Milliseconds until Poll has something to do, -1 when nothing streams.
    int64_t NextDueMs(uint64_t nowMs) const;
    // The link was closed or dropped: forget streams, half-read input and the update mode.
    void LinkReset();

    // For tests and verbose logging.
    std::vector<Tag>& IsoTags() { return m_iso; }
    std::vector<Tag>& GbTags() { return m_gb; }
    bool Streaming() const { return m_stream != Stream::None; }
    bool InUpdateMode() const { return m_updateBlocksLeft > 0; }
    // Acknowledgement frames of update reports seen so far: accepted, rejected.
    uint32_t UpdateAcks() const { return m_acksOk; }
    uint32_t UpdateRejects() const { return m_acksBad; }
    uint32_t UpdateBlocksTaken() const { return m_blocksTaken; }
    // Frames whose check byte failed, dropped unanswered.
    uint32_t BadFrames() const { return m_badFrames; }

    // Builds a reply frame (status and data); public for tests.
    static Bytes Frame(uint16_t command, uint8_t status, const Bytes& data);

private:
    enum class Stream { None, IsoInventory, GbInventory, AutoSjc, Log, Sens, UpdateReports };

    void Handle(const Bytes& frame, uint64_t nowMs, std::vector<Chunk>& out);
    // Command handlers by family; each returns false for a code it does not know.
    // sim_general.cpp: GRL identity, status, RF output, settings, network, select/sort, query,
    // Multi RF parameters and the firmware update.
    bool HandleGeneral(uint16_t command, const Bytes& p, std::vector<Chunk>& out);
    // sim_diag.cpp: CP calibration and the TEST family.
    bool HandleDiag(uint16_t command, const Bytes& p, uint64_t nowMs, std::vector<Chunk>& out);
    // sim_air.cpp: GB and ISO link parameters, inventory, tag access, block operations, security.
    bool HandleAir(uint16_t command, const Bytes& p, uint64_t nowMs, std::vector<Chunk>& out);
    // sim_air.cpp: the next frame of a running inventory stream (one tag report, or the frame that
    // ends a finite round); false when the stream has nothing more.
    bool AirStreamFrame(Bytes& frame);
    // sim_diag.cpp: the next frame of an SJC run, a log read-out or a sensitivity capture; false
    // when the stream has ended and nothing is to be sent.
    bool DiagStreamFrame(Bytes& frame);
    void StopStream() { m_stream = Stream::None; }
    void Reply(uint16_t command, uint8_t status, const Bytes& data, std::vector<Chunk>& out, uint32_t delayMs = 0);
    void Status(uint16_t command, uint8_t status, std::vector<Chunk>& out) { Reply(command, status, {}, out); }
    void Emit(Bytes frame, std::vector<Chunk>& out, uint32_t delayMs);
    void RawBlock(uint64_t nowMs, std::vector<Chunk>& out);

    void Update(const Bytes& p, std::vector<Chunk>& out);
    void Batch(const Bytes& p, std::vector<Chunk>& out);
    void StartStream(Stream s, uint16_t command, uint64_t nowMs);
    // ---- air interface (sim_air.cpp): members only the air handlers use ----
    void Access(uint16_t command, const Bytes& p, std::vector<Chunk>& out);
    void BlockOp(uint16_t command, const Bytes& p, std::vector<Chunk>& out);
    Tag* TargetTag(bool gb);
    Bytes AccessHead(const Tag& t) const;
    bool LinkParams(uint16_t command, const Bytes& p, std::vector<Chunk>& out);
    bool Security(uint16_t command, const Bytes& p, std::vector<Chunk>& out);
    void StartInventory(bool gb, const Bytes& p, uint64_t nowMs, std::vector<Chunk>& out);
    bool Matches(const Tag& t, bool gb) const;
    uint32_t m_invCursor = 0;      // next population index of the running inventory
    uint32_t m_invRoundsLeft = 0;  // rounds still to run, counting the current one; 0 until the stop command
    bool m_invFinite = false;      // the inventory ends by itself after its rounds
    bool m_invEnded = false;       // the frame that ends a finite inventory has gone out
    uint16_t m_invReads = 0;       // tag reports so far, carried in the report's block
    // ---- end air interface ----

    Config m_cfg;
    Settings m_set;
    Settings m_saved;
    std::vector<Tag> m_iso;
    std::vector<Tag> m_gb;
    std::map<uint16_t, uint16_t> m_regs;
    uint16_t m_logLen = 64;
    uint16_t m_watch[3] = {0, 0, 0};   // CR, Int, FIFO settings
    uint8_t m_watchOn[3] = {0, 0, 0};
    uint8_t m_scale[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

    // input assembly
    Bytes m_in;
    uint64_t m_inLastMs = 0;   // when input last arrived; a partial frame older than a pause is dropped
    // streams
    Stream m_stream = Stream::None;
    uint16_t m_streamCmd = 0;
    uint64_t m_nextDue = 0;
    uint32_t m_streamIndex = 0;
    uint32_t m_streamTotal = 0;
    uint32_t m_seq = 0;
    Bytes m_streamArg;   // request payload of the command that started a diagnostic stream
    // firmware update
    uint32_t m_updateBlocksLeft = 0;
    uint32_t m_blockAttempts = 0;
    uint32_t m_blocksTaken = 0;
    uint32_t m_reportsLeft = 0;
    bool m_awaitAck = false;
    uint32_t m_acksOk = 0;
    uint32_t m_acksBad = 0;
    uint32_t m_badFrames = 0;
};

// Deterministic pseudo-random numbers for the populations (xorshift).
uint32_t NextRandom(uint32_t& state);
std::vector<Tag> MakePopulation(uint32_t count, uint32_t seed, const Config& config, bool gb);

}  // namespace sim
