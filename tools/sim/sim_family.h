// The parts of pelta-sim's reader model that the reader and its command families share: byte
// helpers, output chunks, fault rules, tags, the configuration, and the family interface.
#pragma once

#include "client_update_format.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pelta.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// Words travel most significant byte first: the high and low byte of a value, the word at b.
inline uint8_t Hi(uint32_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
inline uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }
inline uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }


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
    client::UpdateFormat updateFormat;  // how firmware blocks travel: XMODEM-1K packets unless told
    std::vector<uint32_t> nakPattern;  // block attempts (1-based) answered with NAK, whatever they hold
    uint32_t updateResult = 0;   // the value (0 to 255) of an update's final report: 0 for an installed firmware
    uint32_t sjcFrames = 8;
    uint32_t sensFrames = 4;
    uint16_t statusWord = 0x0000;
    std::string model = "PELTA-SIM UHF";
    std::string serial = "SIM0000001";
    std::string firmware = "FW 1.0.0";
    std::vector<FaultRule> faults;
};

class Family;

// What a command family may ask of the reader around it: replies go out through the reader's
// fault rules, streams are timed by it, and the update's raw transfer is read by its input.
class Host {
public:
    virtual ~Host() = default;
    // A reply frame, held back delayMs.
    virtual void Send(uint16_t command, uint8_t status, const Bytes& data, uint32_t delayMs) = 0;
    // Bytes outside the frame format.
    virtual void SendRaw(const Bytes& bytes) = 0;
    // The owner's StreamFrame is asked for a frame at the configured rate from now on.
    virtual void StartStream(Family& owner) = 0;
    virtual void StopStream() = 0;
    virtual bool Streaming(const Family& owner) const = 0;
    // The stored-settings commands cover every family.
    virtual void SaveSettings() = 0;
    virtual void RestoreSettings() = 0;
    // The framed update command began a raw transfer of that many blocks, or aborted it.
    virtual void BeginUpdate(uint16_t blocks) = 0;
    virtual void AbortUpdate() = 0;
    // The antenna in use, which tag replies carry.
    virtual uint8_t Antenna() const = 0;
};

// One family of reader commands, with the state only its commands touch.
class Family {
public:
    explicit Family(Host& host) : m_host(host) {}
    virtual ~Family() = default;
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    // Carries out one request; false for a code the family does not know.
    virtual bool Handle(uint16_t command, const Bytes& p) = 0;
    // The next frame of a stream the family started; false when the stream has ended.
    virtual bool StreamFrame(Bytes& frame) = 0;
    // Copies the settings to the stored copy, and back.
    virtual void Save() = 0;
    virtual void Restore() = 0;

protected:
    void Reply(uint16_t command, uint8_t status, const Bytes& data, uint32_t delayMs = 0)
    {
        m_host.Send(command, status, data, delayMs);
    }
    void Status(uint16_t command, uint8_t status) { m_host.Send(command, status, {}, 0); }

    Host& m_host;
};

// Builds a reply frame: header, command, length, status, data, check byte.
Bytes BuildFrame(uint16_t command, uint8_t status, const Bytes& data);

// Deterministic pseudo-random numbers for the populations (xorshift).
uint32_t NextRandom(uint32_t& state);
std::vector<Tag> MakePopulation(uint32_t count, uint32_t seed, const Config& config, bool gb);

}  // namespace sim
