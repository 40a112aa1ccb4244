// libFuzzer target: sequences of calls to any of the 116 exported functions, with arbitrary
// arguments, each call followed by the reply bytes it reads.
//
// Input layout: a series of steps until the input runs out. A step is
//   the function byte (index into the table below, modulo its size),
//   a control byte (bits 0-1: 0 and 1 the current handle, 2 the value -1, 3 another handle;
//     bit 2: a closed channel opens again first; bit 3: the request's write stops short;
//     bit 4: no channel is current during the call; bits 5-7: how many bytes the short write
//     transfers),
//   the reply script (below),
//   the function's arguments, drawn in parameter order (a pointer takes one byte: 0 gives a null
//     pointer, anything else the next caller buffer; an input buffer then takes its bytes),
// The reply script is a count byte (0 to 3 chunks), then per chunk a type byte t. With bit 7 set,
//     a length byte L and L bytes of status and data follow, which the channel sends as a whole
//     frame of the command code last written (bit 6: a foreign code, bit 0: a wrong check byte).
//     Otherwise t & 0x3F raw bytes follow. Bit 6 of a raw chunk ends it with an empty read; a raw
//     chunk of type 0x3F and more is a failed read instead of bytes.
// Once its script is used up, a call's reads wait and bring nothing, with waits that grow so that
// any time limit passes within a bounded number of reads.
//
// After every call: each frame the library wrote is well formed (header, a high command byte of
// 0, length, check byte), except the raw firmware blocks; caller buffers were not written past the
// bytes the header documents and input buffers not at all (guard bytes around each); the result
// is a known code; the current channel is the one the call found, except for the open functions.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "channels/device.h"
#include "pelta.h"
#include "platform/clock.h"
#include "protocol/proto.h"

namespace {

constexpr int32_t kHandle = 7;
constexpr size_t kGuard = 16;
constexpr size_t kSlotMax = 2048;  // the largest caller buffer a call gets
constexpr size_t kSlotSpan = kGuard + kSlotMax + kGuard;
constexpr size_t kSlots = 8;

uint32_t g_now = 0;
uint32_t Now() { return g_now; }
void Pause(uint32_t ms) { g_now += ms; }

[[noreturn]] void Fail(const char* fn, const char* what, int32_t rc)
{
    std::fprintf(stderr, "%s: %s (result %d)\n", fn, what, rc);
    abort();
}

// The input, read front to back; past its end every byte reads 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) << 16 | u16(); }
};

// ---- the channel ----

struct Chunk {
    uint8_t type;
    uint8_t bytes[256];
    uint16_t n;
};

// Delivers the current call's reply script and checks every frame written to it.
class FuzzChannel final : public pelta::IDevice {
public:
    const char* fn = "";
    bool rawAllowed = false;
    bool shortWrite = false;
    uint8_t shortCount = 0;
    bool open = true;

    void Load(Input& in)
    {
        m_count = in.u8() % 4;
        for (uint8_t i = 0; i < m_count; ++i) {
            Chunk& c = m_chunks[i];
            c.type = in.u8();
            c.n = (c.type & 0x80) != 0 ? in.u8() : (c.type & 0x3F);
            if ((c.type & 0x80) == 0 && c.n >= 0x3F) {
                c.n = 0;  // a failed read
            }
            for (uint16_t j = 0; j < c.n; ++j) {
                c.bytes[j] = in.u8();
            }
        }
        m_next = 0;
        m_len = m_pos = 0;
        m_tail = 0;
        m_idle = 50;
    }

    void Close() override { open = false; }
    int32_t Cancel() override { return open ? RC_OK : RC_INVALID_HANDLE; }
    void DiscardInput() override { m_pos = m_len; }
    int32_t GetHandle() const override { return open ? kHandle : -1; }
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        *error = RC_OK;
        if (handle != kHandle || buffer == nullptr) {
            Fail(fn, "write with a handle or buffer the call did not check", 0);
        }
        if (!rawAllowed) {
            uint8_t x = 0;
            for (uint32_t i = 0; i < length; ++i) {
                x = static_cast<uint8_t>(x ^ buffer[i]);
            }
            if (length < 5 || buffer[0] != 0xBD || buffer[1] != 0x00 || length != buffer[3] + 5u || x != 0) {
                Fail(fn, "a written frame is not well formed", 0);
            }
            m_code = static_cast<uint16_t>(buffer[1] << 8 | buffer[2]);
        }
        if (shortWrite) {
            shortWrite = false;
            if (shortCount < length) {
                *error = RC_WRITE_FAILED;
                return shortCount;
            }
        }
        return length;
    }
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override
    {
        *error = RC_OK;
        if (handle != kHandle || buffer == nullptr) {
            Fail(fn, "read with a handle or buffer the call did not check", 0);
        }
        for (;;) {
            if (m_pos < m_len) {
                *buffer = m_bytes[m_pos++];
                return 1;
            }
            if (m_tail != 0) {
                const uint8_t tail = m_tail;
                m_tail = 0;
                if (tail == 1) {
                    g_now += 50;
                    *error = RC_TIMEOUT;
                } else {
                    static constexpr int32_t kErrors[] = {RC_READ_FAILED, RC_CONNECTION_RESET, RC_NOT_CONNECTED,
                                                          RC_INVALID_HANDLE};
                    *error = kErrors[tail % 4];
                }
                return 0;
            }
            if (m_next >= m_count) {
                // Nothing more comes; each wait is longer than the one before.
                g_now += m_idle;
                if (m_idle < (1u << 24)) {
                    m_idle *= 2;
                }
                *error = RC_TIMEOUT;
                return 0;
            }
            Next(m_chunks[m_next++]);
        }
    }
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        uint32_t n = 0;
        while (n < length && ReadByte(handle, buffer + n, error) == 1) {
            ++n;
        }
        return n;
    }

private:
    void Next(const Chunk& c)
    {
        m_len = m_pos = 0;
        if ((c.type & 0x80) == 0) {
            std::memcpy(m_bytes, c.bytes, c.n);
            m_len = c.n;
            if ((c.type & 0x3F) >= 0x3F) {
                m_tail = static_cast<uint8_t>(2 + (c.type >> 6));
            } else if ((c.type & 0x40) != 0) {
                m_tail = 1;
            }
            return;
        }
        const uint16_t code = (c.type & 0x40) != 0 ? static_cast<uint16_t>(m_code ^ ((c.type >> 1) & 0x1F) ^ 0x20)
                                                   : m_code;
        m_bytes[m_len++] = 0xBD;
        m_bytes[m_len++] = static_cast<uint8_t>(code >> 8);
        m_bytes[m_len++] = static_cast<uint8_t>(code);
        m_bytes[m_len++] = static_cast<uint8_t>(c.n);
        std::memcpy(m_bytes + m_len, c.bytes, c.n);
        m_len += c.n;
        uint8_t x = 0;
        for (uint32_t i = 0; i < m_len; ++i) {
            x = static_cast<uint8_t>(x ^ m_bytes[i]);
        }
        m_bytes[m_len++] = static_cast<uint8_t>(x ^ (c.type & 0x01));
    }

    Chunk m_chunks[3] = {};
    uint8_t m_count = 0;
    uint8_t m_next = 0;
    uint8_t m_bytes[262] = {};
    uint32_t m_len = 0;
    uint32_t m_pos = 0;
    uint8_t m_tail = 0;  // after the bytes: 0 nothing, 1 an empty read, 2.. a failed read
    uint32_t m_idle = 50;
    uint16_t m_code = 0x0001;
};

FuzzChannel g_channel;

// ---- caller buffers ----

uint8_t Pattern(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 29)); }

struct Buffers {
    alignas(16) uint8_t mem[kSlots][kSlotSpan];
    alignas(16) uint8_t before[kSlots][kSlotSpan];
    size_t writable[kSlots];  // leading bytes the call may write
    size_t used = 0;

    void Reset() { used = 0; }
    // Takes the next buffer; its contents are fixed by Seal once the argument is drawn.
    uint8_t* Take(size_t writableBytes)
    {
        if (used == kSlots) {
            Fail(g_channel.fn, "harness: too many buffers", 0);
        }
        const size_t i = used++;
        for (size_t j = 0; j < kSlotSpan; ++j) {
            mem[i][j] = Pattern(i * kSlotSpan + j);
        }
        writable[i] = writableBytes > kSlotMax ? kSlotMax : writableBytes;
        return &mem[i][kGuard];
    }
    void Seal() { std::memcpy(before[used - 1], mem[used - 1], kSlotSpan); }
    // The state every buffer is checked against: as the call got it.
    void Check(int32_t rc) const
    {
        for (size_t i = 0; i < used; ++i) {
            const size_t from = kGuard + writable[i];
            if (std::memcmp(mem[i], before[i], kGuard) != 0 ||
                std::memcmp(mem[i] + from, before[i] + from, kSlotSpan - from) != 0) {
                Fail(g_channel.fn, writable[i] == 0 ? "an input buffer was written" : "written past a caller buffer",
                     rc);
            }
        }
    }
};

Buffers g_buf;

// ---- arguments ----

struct Args {
    Input& in;
    uint8_t control;

    int32_t H()
    {
        switch (control & 3) {
        case 2: return -1;
        case 3: return kHandle + 1;
        default: return kHandle;
        }
    }
    uint8_t u8() { return in.u8(); }
    uint16_t u16() { return in.u16(); }
    uint32_t u32() { return in.u32(); }
    int32_t i32() { return static_cast<int32_t>(in.u32()); }
    // A caller buffer of which the call may write `n` bytes; its first `preset` bytes come from
    // the input (in/out values).
    template <class T = uint8_t>
    T* Out(size_t n = sizeof(T), size_t preset = 0)
    {
        if (in.u8() == 0) {
            return nullptr;
        }
        uint8_t* p = g_buf.Take(n);
        for (size_t i = 0; i < preset && i < kSlotMax; ++i) {
            p[i] = in.u8();
        }
        g_buf.Seal();
        return reinterpret_cast<T*>(p);
    }
    // An input buffer of n bytes from the input; the call must not write any of it.
    template <class T = uint8_t>
    const T* In(size_t n = sizeof(T))
    {
        if (in.u8() == 0) {
            return nullptr;
        }
        uint8_t* p = g_buf.Take(0);
        for (size_t i = 0; i < n && i < kSlotMax; ++i) {
            p[i] = in.u8();
        }
        g_buf.Seal();
        return reinterpret_cast<const T*>(p);
    }
    // A count for a buffer sized by it, kept within what a caller buffer here holds.
    uint16_t Count(size_t unit)
    {
        return static_cast<uint16_t>(in.u16() % (kSlotMax / unit + 1));
    }
};

// ---- the places the open functions reach ----

std::string g_pty;             // a terminal the serial channel opens
int g_ptyMaster = -1;
int g_listener = -1;           // accepts TCP connections
uint16_t g_listenPort = 0;
int g_refusing = -1;           // bound, never listening: connections are refused
uint16_t g_refusedPort = 0;
std::u16string g_names[6];     // capture file names

uint16_t BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int LoopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "no loopback socket\n");
        abort();
    }
    return fd;
}

const char* PortName(uint8_t b)
{
    // Every name that passes the name check is mapped, so no call reaches a real serial device.
    static const char* const kNames[] = {nullptr, "COM", "COM0", "com8", "COMX", "COM-2", "COM7", "COM8", "COM9",
                                         "COM8 ", "COM08"};
    return kNames[b % (sizeof kNames / sizeof kNames[0])];
}

// After an open that made a real channel current: the handle must be that channel's; it is closed
// again and the fuzz channel is made current once more.
void AfterOpen(int32_t rc, const int32_t* handle, pelta::IDevice* before)
{
    pelta::IDevice* now = pelta::g_proto.Device();
    if (rc != RC_OK) {
        if (now != before) {
            Fail(g_channel.fn, "a failed open changed the current channel", rc);
        }
        return;
    }
    if (now == nullptr || handle == nullptr || now->GetHandle() != *handle) {
        Fail(g_channel.fn, "an open returned a handle that is not the current channel's", rc);
    }
    if (now != &g_channel) {
        if (Pelta_GRL_CloseDevice(*handle) != RC_OK || now->GetHandle() != -1) {
            Fail(g_channel.fn, "a fresh link did not close", rc);
        }
        if (g_listener >= 0) {
            const int peer = accept4(g_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer >= 0) {
                close(peer);
            }
        }
    }
    pelta::g_proto.Attach(&g_channel);
}

// ---- the table ----

struct Fn {
    const char* name;
    int32_t (*call)(Args& a);
    bool opens;  // may change the current channel
};

#define CALL(NAME, ...) {#NAME, [](Args& a) -> int32_t { return Pelta_##NAME(__VA_ARGS__); }, false}
// Arguments are evaluated in order: each helper is called in its own statement.
#define SEQ(NAME, BODY) {#NAME, [](Args& a) -> int32_t { BODY }, false}

const Fn kFns[] = {
    {"GRL_OpenDevice",
     [](Args& a) -> int32_t {
         int32_t* h = a.Out<int32_t>();
         const char* name = PortName(a.u8());
         pelta::IDevice* before = pelta::g_proto.Device();
         const int32_t rc = Pelta_GRL_OpenDevice(h, name);
         AfterOpen(rc, h, before);
         return rc;
     },
     true},
    {"GRL_OpenNetConnection",
     [](Args& a) -> int32_t {
         int32_t* h = a.Out<int32_t>();
         static const char* const kAddresses[] = {nullptr, "127.0.0.1", "127.1"};
         const char* address = kAddresses[a.u8() % 3];
         const uint8_t which = a.u8();
         const uint16_t port = which % 4 == 0 ? 0 : which % 4 == 1 ? g_refusedPort : g_listenPort;
         const uint32_t limit = a.u16() % 500;
         pelta::IDevice* before = pelta::g_proto.Device();
         // A socket still held from before is handed back whatever the address.
         const int32_t rc = Pelta_GRL_OpenNetConnection(h, address, port, limit);
         AfterOpen(rc, h, before);
         return rc;
     },
     true},
    {"GRL_CloseDevice", [](Args& a) -> int32_t { return Pelta_GRL_CloseDevice(a.H()); }, false},
    SEQ(GRL_GetInfo, auto h = a.H(); auto p = a.Out<ReaderInfo>(); return Pelta_GRL_GetInfo(h, p);),
    SEQ(GRL_GetDeviceSta, auto h = a.H(); auto p = a.Out<uint16_t>(); return Pelta_GRL_GetDeviceSta(h, p);),
    CALL(GRL_RebootDevice, a.H()),
    {"GRL_Update",
     [](Args& a) -> int32_t {
         auto h = a.H();
         const uint8_t sub = a.u8();
         const uint16_t length = a.Count(1);
         auto data = a.In(length);
         const uint16_t limit = a.u16();
         g_channel.rawAllowed = sub == 0xC1;
         return Pelta_GRL_Update(h, sub, length, data, limit);
     },
     false},
    SEQ(GRL_RecvUpdate, auto h = a.H(); auto c = a.Out(); auto v = a.Out(); auto l = a.u16();
        return Pelta_GRL_RecvUpdate(h, c, v, l);),
    SEQ(GRL_SetRFPower, auto h = a.H(); auto x = a.u8(); auto y = a.u8(); return Pelta_GRL_SetRFPower(h, x, y);),
    SEQ(GRL_GetRFPower, auto h = a.H(); auto x = a.Out(); auto y = a.Out(); return Pelta_GRL_GetRFPower(h, x, y);),
    SEQ(GRL_SetFreq, auto h = a.H(); auto p = a.In<FreqParam>(); return Pelta_GRL_SetFreq(h, p);),
    SEQ(GRL_GetFreq, auto h = a.H(); auto p = a.Out<FreqParam>(); return Pelta_GRL_GetFreq(h, p);),
    SEQ(GRL_SetAntenna, auto h = a.H(); auto p = a.Out(1, 1); return Pelta_GRL_SetAntenna(h, p);),
    SEQ(GRL_GetAntenna, auto h = a.H(); auto p = a.Out(); return Pelta_GRL_GetAntenna(h, p);),
    SEQ(GRL_SetModu, auto h = a.H(); auto v = a.u8(); return Pelta_GRL_SetModu(h, v);),
    SEQ(GRL_GetModu, auto h = a.H(); auto p = a.Out(); return Pelta_GRL_GetModu(h, p);),
    SEQ(GRL_SetRFIDType, auto h = a.H(); auto v = a.u8(); return Pelta_GRL_SetRFIDType(h, v);),
    SEQ(GRL_GetRFIDType, auto h = a.H(); auto p = a.Out(); return Pelta_GRL_GetRFIDType(h, p);),
    SEQ(GRL_SetDuty, auto h = a.H(); auto d = a.u8(); auto w = a.u32(); return Pelta_GRL_SetDuty(h, d, w);),
    SEQ(GRL_GetDuty, auto h = a.H(); auto d = a.Out(); auto w = a.Out<uint32_t>(); return Pelta_GRL_GetDuty(h, d, w);),
    SEQ(GRL_SetTemperature, auto h = a.H(); auto x = a.u8(); auto y = a.u8();
        return Pelta_GRL_SetTemperature(h, x, y);),
    SEQ(GRL_GetTemperature, auto h = a.H(); auto x = a.Out(); auto y = a.Out();
        return Pelta_GRL_GetTemperature(h, x, y);),
    SEQ(GRL_SetSleepTime, auto h = a.H(); auto t = a.u16(); auto o = a.u8(); return Pelta_GRL_SetSleepTime(h, t, o);),
    SEQ(GRL_GetSleepTime, auto h = a.H(); auto p = a.Out<uint16_t>(); return Pelta_GRL_GetSleepTime(h, p);),
    CALL(GRL_SaveSetting, a.H()),
    CALL(GRL_RestoreSetting, a.H()),
    // The register entry never touches *reg: an input buffer.
    SEQ(GRL_GetRFIcReg, auto h = a.H(); auto r = const_cast<uint8_t*>(a.In(16)); auto f = a.u8();
        return Pelta_GRL_GetRFIcReg(h, r, f);),
    SEQ(GRL_SetRFIcReg, auto h = a.H(); auto r = const_cast<uint8_t*>(a.In(16)); auto f = a.u8();
        return Pelta_GRL_SetRFIcReg(h, r, f);),
    SEQ(GRL_SetNetworkInfo, auto h = a.H(); auto w = a.u32(); auto x = a.u32(); auto y = a.u32(); auto z = a.u16();
        return Pelta_GRL_SetNetworkInfo(h, w, x, y, z);),
    SEQ(GRL_GetNetworkInfo, auto h = a.H(); auto w = a.Out<uint32_t>(); auto x = a.Out<uint32_t>();
        auto y = a.Out<uint32_t>(); auto z = a.Out<uint16_t>(); return Pelta_GRL_GetNetworkInfo(h, w, x, y, z);),
    SEQ(GRL_SelectOrSortSet, auto h = a.H(); auto s = a.u8(); auto p = a.In<SelectSortParam>();
        return Pelta_GRL_SelectOrSortSet(h, s, p);),
    SEQ(GRL_SelectOrSortGet, auto h = a.H(); auto s = a.u8(); auto p = a.Out<SelectSortParam>(39);
        return Pelta_GRL_SelectOrSortGet(h, s, p);),
    SEQ(GRL_QueryCfgSet, auto h = a.H(); auto s = a.u8(); auto p = a.In(3); return Pelta_GRL_QueryCfgSet(h, s, p);),
    SEQ(GRL_QueryCfgGet, auto h = a.H(); auto s = a.u8(); auto p = a.Out(3); return Pelta_GRL_QueryCfgGet(h, s, p);),
    SEQ(Multi_SetRFParam, auto h = a.H(); auto s = a.u8(); auto v = a.u8(); return Pelta_Multi_SetRFParam(h, s, v);),
    SEQ(Multi_GetRFParam, auto h = a.H(); auto s = a.u8(); auto v = a.Out(); return Pelta_Multi_GetRFParam(h, s, v);),
    SEQ(GB_SetRFParam, auto h = a.H(); auto p = a.In(5); return Pelta_GB_SetRFParam(h, p);),
    SEQ(GB_GetRFParam, auto h = a.H(); auto p = a.Out(5); return Pelta_GB_GetRFParam(h, p);),
    SEQ(GB_SetSortPRM, auto h = a.H(); auto p = a.In<GbSortParam>(); return Pelta_GB_SetSortPRM(h, p);),
    SEQ(GB_GetSortPRM, auto h = a.H(); auto p = a.Out<GbSortParam>(); return Pelta_GB_GetSortPRM(h, p);),
    SEQ(GB_SetSortMask, auto h = a.H(); auto ptr = a.u16(); auto bits = a.u8(); auto m = a.In((bits + 7u) / 8u);
        return Pelta_GB_SetSortMask(h, ptr, bits, m);),
    SEQ(GB_SetQueryPRM, auto h = a.H(); auto p = a.In<QueryParam>(); return Pelta_GB_SetQueryPRM(h, p);),
    SEQ(GB_GetQueryPRM, auto h = a.H(); auto p = a.Out<QueryParam>(); return Pelta_GB_GetQueryPRM(h, p);),
    SEQ(GB_SetCoilPRM, auto h = a.H(); auto x = a.u8(); auto y = a.u8(); auto z = a.u8();
        return Pelta_GB_SetCoilPRM(h, x, y, z);),
    SEQ(GB_GetCoilPRM, auto h = a.H(); auto x = a.Out(); auto y = a.Out(); auto z = a.Out();
        return Pelta_GB_GetCoilPRM(h, x, y, z);),
    CALL(GB_SaveSetting, a.H()),
    SEQ(GB_InventoryContinue, auto h = a.H(); auto o = a.u8(); auto p = a.u32();
        return Pelta_GB_InventoryContinue(h, o, p);),
    SEQ(GB_GetTagUii, auto h = a.H(); auto r = a.Out<TagUiiRecord>(); auto l = a.u16(); return Pelta_GB_GetTagUii(h, r, l);),
    SEQ(GB_InventoryStop, auto h = a.H(); auto l = a.u16(); return Pelta_GB_InventoryStop(h, l);),
    SEQ(GB_ReadTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.u8(); return Pelta_GB_ReadTag(h, o, pw, b, ad, c);),
    SEQ(GB_WriteTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.u8(); auto d = a.In(2u * c); return Pelta_GB_WriteTag(h, o, pw, b, ad, c, d);),
    SEQ(GB_EraseTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.u8(); return Pelta_GB_EraseTag(h, o, pw, b, ad, c);),
    SEQ(GB_LockTag, auto h = a.H(); auto pw = a.In(4); auto x = a.u8(); auto y = a.u8(); auto z = a.u8();
        return Pelta_GB_LockTag(h, pw, x, y, z);),
    SEQ(GB_KillTag, auto h = a.H(); auto pw = a.In(4); return Pelta_GB_KillTag(h, pw);),
    SEQ(GB_GetReadTagResp, auto h = a.H(); auto r = a.Out<TagRespRecord>(); auto c = a.Out(); auto d = a.Out(246);
        auto l = a.u16(); return Pelta_GB_GetReadTagResp(h, r, c, d, l);),
    SEQ(GB_GetTagResp, auto h = a.H(); auto c = a.u16(); auto r = a.Out<TagRespRecord>(); auto l = a.u16();
        return Pelta_GB_GetTagResp(h, c, r, l);),
    SEQ(GB_Sparm, auto h = a.H(); auto x = a.Out(6); auto y = a.Out(12); return Pelta_GB_Sparm(h, x, y);),
    CALL(GB_MSAuth, a.H()),
    SEQ(GB_TestTrans, auto h = a.H(); auto x = a.u8(); auto y = a.u8(); auto n = a.Count(1); auto d = a.In(n);
        auto v = a.Out<uint16_t>(2, 2); auto o = a.Out(252); return Pelta_GB_TestTrans(h, x, y, n, d, v, o);),
    SEQ(ISO_SetRFParam, auto h = a.H(); auto s = a.u8(); auto v = a.u8(); return Pelta_ISO_SetRFParam(h, s, v);),
    SEQ(ISO_GetRFParam, auto h = a.H(); auto s = a.u8(); auto v = a.Out(); return Pelta_ISO_GetRFParam(h, s, v);),
    SEQ(ISO_SetSelectPRM, auto h = a.H(); auto p = a.In<IsoSelectParam>(); return Pelta_ISO_SetSelectPRM(h, p);),
    SEQ(ISO_GetSelectPRM, auto h = a.H(); auto p = a.Out<IsoSelectParam>(); return Pelta_ISO_GetSelectPRM(h, p);),
    SEQ(ISO_SetSelectMask, auto h = a.H(); auto ptr = a.u16(); auto bits = a.u8(); auto m = a.In((bits + 7u) / 8u);
        return Pelta_ISO_SetSelectMask(h, ptr, bits, m);),
    SEQ(ISO_SetQueryPRM, auto h = a.H(); auto p = a.In<QueryParam>(); return Pelta_ISO_SetQueryPRM(h, p);),
    SEQ(ISO_GetQueryPRM, auto h = a.H(); auto p = a.Out<QueryParam>(); return Pelta_ISO_GetQueryPRM(h, p);),
    SEQ(ISO_SetCoilPRM, auto h = a.H(); auto x = a.u8(); auto y = a.u8(); return Pelta_ISO_SetCoilPRM(h, x, y);),
    SEQ(ISO_GetCoilPRM, auto h = a.H(); auto x = a.Out(); auto y = a.Out(); return Pelta_ISO_GetCoilPRM(h, x, y);),
    CALL(ISO_SaveSetting, a.H()),
    SEQ(ISO_InventoryContinue, auto h = a.H(); auto o = a.u8(); auto p = a.u32();
        return Pelta_ISO_InventoryContinue(h, o, p);),
    SEQ(ISO_GetTagUii, auto h = a.H(); auto r = a.Out<TagUiiRecord>(); auto l = a.u16();
        return Pelta_ISO_GetTagUii(h, r, l);),
    SEQ(ISO_InventoryStop, auto h = a.H(); auto l = a.u16(); return Pelta_ISO_InventoryStop(h, l);),
    SEQ(ISO_ReadTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.u8(); return Pelta_ISO_ReadTag(h, o, pw, b, ad, c);),
    SEQ(ISO_WriteTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.u8(); auto d = a.In(2u * c); return Pelta_ISO_WriteTag(h, o, pw, b, ad, c, d);),
    SEQ(ISO_LockTag, auto h = a.H(); auto pw = a.In(4); auto x = a.u8(); auto y = a.u8();
        return Pelta_ISO_LockTag(h, pw, x, y);),
    SEQ(ISO_KillTag, auto h = a.H(); auto pw = a.In(4); return Pelta_ISO_KillTag(h, pw);),
    SEQ(ISO_GetReadTagResp, auto h = a.H(); auto r = a.Out<TagRespRecord>(); auto c = a.Out(); auto d = a.Out(246);
        auto l = a.u16(); return Pelta_ISO_GetReadTagResp(h, r, c, d, l);),
    SEQ(ISO_GetTagResp, auto h = a.H(); auto c = a.u16(); auto r = a.Out<TagRespRecord>(); auto l = a.u16();
        return Pelta_ISO_GetTagResp(h, c, r, l);),
    {"ISO_BlockWriteTag",
     [](Args& a) -> int32_t {
         auto h = a.H();
         auto o = a.u8();
         auto pw = a.In(4);
         auto b = a.u8();
         auto ad = a.u16();
         uint16_t* c = a.Out<uint16_t>(2, 0);
         const uint16_t words = a.Count(2);
         if (c != nullptr) {
             *c = words;
             g_buf.Seal();
         }
         auto d = a.In(2u * words);
         return Pelta_ISO_BlockWriteTag(h, o, pw, b, ad, c, d);
     },
     false},
    SEQ(ISO_BlockEraseTag, auto h = a.H(); auto o = a.u8(); auto pw = a.In(4); auto b = a.u8(); auto ad = a.u16();
        auto c = a.Out<uint16_t>(2, 2); return Pelta_ISO_BlockEraseTag(h, o, pw, b, ad, c);),
    SEQ(ISO_BlockPermalock, auto h = a.H(); auto pw = a.In(4); auto p = a.In<PermalockParam>(); auto ob = a.Out();
        auto od = a.Out(252); return Pelta_ISO_BlockPermalock(h, pw, p, ob, od);),
    SEQ(ISO_Sparm, auto h = a.H(); auto x = a.Out(6); auto y = a.Out(12); return Pelta_ISO_Sparm(h, x, y);),
    CALL(ISO_MSAuth, a.H()),
    SEQ(ISO_TestTrans, auto h = a.H(); auto x = a.u8(); auto y = a.u8(); auto n = a.Count(1); auto d = a.In(n);
        auto v = a.Out<uint16_t>(2, 2); auto o = a.Out(252); return Pelta_ISO_TestTrans(h, x, y, n, d, v, o);),
    CALL(CP_Init, a.H()),
    SEQ(CP_SensTest, auto h = a.H(); auto m = a.u8(); auto p = a.In<SensTestParam>(); auto r = a.Out<SensTestResult>();
        return Pelta_CP_SensTest(h, m, p, r);),
    SEQ(CP_Query, auto h = a.H(); auto k = a.u8(); auto s = a.u8(); auto b = a.In(9); auto b1 = a.u8();
        auto b2 = a.u8(); auto b3 = a.u8(); auto n = a.u8(); auto r = a.Out(n);
        return Pelta_CP_Query(h, k, s, b, b1, b2, b3, n, r);),
    SEQ(CP_ManuSJC, auto h = a.H(); auto b = a.In(4); return Pelta_CP_ManuSJC(h, b);),
    SEQ(CP_AutoSJC, auto h = a.H(); auto b = a.In(4); return Pelta_CP_AutoSJC(h, b);),
    SEQ(CP_GetSJCData, auto h = a.H(); auto s = a.u8(); auto r = a.Out<SjcDataRecord>(); auto l = a.i32();
        return Pelta_CP_GetSJCData(h, s, r, l);),
    CALL(TEST_EnterShell, a.H()),
    SEQ(TEST_BatchReadWriteRegs, auto h = a.H(); auto n = a.u8(); auto e = a.In<RegEntry>(n * sizeof(RegEntry));
        auto r = a.Out<RegBatchResult>(); return Pelta_TEST_BatchReadWriteRegs(h, n, e, r);),
    SEQ(TEST_SetWatchCR, auto h = a.H(); auto s = a.u16(); return Pelta_TEST_SetWatchCR(h, s);),
    SEQ(TEST_SwitchWatchCR, auto h = a.H(); auto s = a.u16(); auto o = a.u8(); return Pelta_TEST_SwitchWatchCR(h, s, o);),
    {"TEST_ReadCRLog",
     [](Args& a) -> int32_t {
         auto h = a.H();
         auto hd = a.Out<uint16_t>();
         uint8_t* c = a.Out(1, 1);
         const size_t capacity = c != nullptr ? *c : 0;
         auto r = a.Out<CrLogRecord>(capacity * sizeof(CrLogRecord));
         return Pelta_TEST_ReadCRLog(h, hd, c, r);
     },
     false},
    SEQ(TEST_SetWatchInt, auto h = a.H(); auto s = a.u16(); return Pelta_TEST_SetWatchInt(h, s);),
    SEQ(TEST_SwitchWatchInt, auto h = a.H(); auto o = a.u8(); return Pelta_TEST_SwitchWatchInt(h, o);),
    {"TEST_ReadIntStatus",
     [](Args& a) -> int32_t {
         auto h = a.H();
         auto hd = a.Out<uint16_t>();
         uint8_t* c = a.Out(1, 1);
         const size_t capacity = c != nullptr ? *c : 0;
         auto r = a.Out<IntStatusRecord>(capacity * sizeof(IntStatusRecord));
         return Pelta_TEST_ReadIntStatus(h, hd, c, r);
     },
     false},
    SEQ(TEST_SetWatchFifo, auto h = a.H(); auto s = a.u16(); return Pelta_TEST_SetWatchFifo(h, s);),
    SEQ(TEST_SwitchWatchFifo, auto h = a.H(); auto o = a.u8(); return Pelta_TEST_SwitchWatchFifo(h, o);),
    {"TEST_ReadFifo",
     [](Args& a) -> int32_t {
         auto h = a.H();
         auto hd = a.Out<uint32_t>();
         uint8_t* c = a.Out(1, 1);
         const size_t capacity = c != nullptr ? *c : 0;
         auto d = a.Out(capacity);
         return Pelta_TEST_ReadFifo(h, hd, c, d);
     },
     false},
    SEQ(TEST_SetLogLen, auto h = a.H(); auto n = a.u16(); return Pelta_TEST_SetLogLen(h, n);),
    CALL(TEST_ReadLog, a.H()),
    SEQ(TEST_GetReadLogResp, auto h = a.H(); auto c = a.Out(); auto b = a.Out(255); auto l = a.u16();
        return Pelta_TEST_GetReadLogResp(h, c, b, l);),
    SEQ(TEST_SwitchSelect, auto h = a.H(); auto v = a.u8(); return Pelta_TEST_SwitchSelect(h, v);),
    SEQ(TEST_ContinueSendData, auto h = a.H(); auto d = a.u16(); auto x = a.u8(); auto y = a.u8();
        return Pelta_TEST_ContinueSendData(h, d, x, y);),
    SEQ(TEST_Test1, auto h = a.H(); auto n = a.u8(); auto p = a.In(n); return Pelta_TEST_Test1(h, n, p);),
    {"TEST_Test2",
     [](Args& a) -> int32_t {
         auto h = a.H();
         auto n = a.u8();
         auto p = a.In(n);
         uint8_t* rl = a.Out(1, 1);
         const size_t capacity = rl != nullptr ? *rl : 0;
         auto r = a.Out(capacity);
         return Pelta_TEST_Test2(h, n, p, rl, r);
     },
     false},
    SEQ(TEST_TestTxPower, auto h = a.H(); auto s = a.u8(); auto l = a.i32(); auto r = a.Out();
        return Pelta_TEST_TestTxPower(h, s, l, r);),
    SEQ(TEST_TestSJC, auto h = a.H(); auto l = a.i32(); auto r0 = a.Out(); auto r1 = a.Out(); auto r2 = a.Out();
        auto r3 = a.Out(); return Pelta_TEST_TestSJC(h, l, r0, r1, r2, r3);),
    SEQ(TEST_TestFreqCfg, auto h = a.H(); auto c = a.u32(); auto l = a.i32(); return Pelta_TEST_TestFreqCfg(h, c, l);),
    SEQ(TEST_TestBlPower, auto h = a.H(); auto s = a.u8(); auto l = a.i32(); auto r = a.Out<uint16_t>();
        return Pelta_TEST_TestBlPower(h, s, l, r);),
    SEQ(TEST_SwitchRfPower, auto h = a.H(); auto v = a.u8(); return Pelta_TEST_SwitchRfPower(h, v);),
    SEQ(TEST_PowerScaleGet, auto h = a.H(); auto s0 = a.Out(); auto s1 = a.Out(); auto s2 = a.Out(); auto s3 = a.Out();
        auto s4 = a.Out(); auto s5 = a.Out(); return Pelta_TEST_PowerScaleGet(h, s0, s1, s2, s3, s4, s5);),
    SEQ(TEST_PowerScaleSet, auto h = a.H(); auto s0 = a.u8(); auto s1 = a.u8(); auto s2 = a.u8(); auto s3 = a.u8();
        auto s4 = a.u8(); auto s5 = a.u8(); return Pelta_TEST_PowerScaleSet(h, s0, s1, s2, s3, s4, s5);),
    SEQ(TEST_TestSensitivity, auto h = a.H(); auto s = a.u8(); auto v = a.u32(); auto l = a.i32(); auto n = a.u8();
        const pelta_char16_t* name = n % 7 == 6 ? nullptr : g_names[n % 7].c_str();
        return Pelta_TEST_TestSensitivity(h, s, v, l, name);),
};
#undef CALL
#undef SEQ

constexpr size_t kFnCount = sizeof kFns / sizeof kFns[0];
static_assert(kFnCount == 116, "every exported function is in the table");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pelta::g_clock = pelta::Clock{&Now, &Pause};

    int slave = -1;
    char name[128] = {};
    if (openpty(&g_ptyMaster, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no pty\n");
        abort();
    }
    close(slave);
    g_pty = name;
    setenv("PELTA_COM8", g_pty.c_str(), 1);
    setenv("PELTA_COM08", g_pty.c_str(), 1);
    setenv("PELTA_COM7", "/dev/null", 1);
    setenv("PELTA_COM9", "/nonexistent/pelta-fuzz-tty", 1);
    setenv("PELTA_COM-2", "/nonexistent/pelta-fuzz-tty", 1);

    g_listener = LoopbackSocket();
    listen(g_listener, 64);
    fcntl(g_listener, F_SETFL, O_NONBLOCK);  // accepting after an open that made no connection returns at once
    g_listenPort = BoundPort(g_listener);
    g_refusing = LoopbackSocket();
    g_refusedPort = BoundPort(g_refusing);

    // Capture names: a scratch file, a character device, a FIFO nobody reads, a directory, an
    // empty name and a lone surrogate; the seventh choice is the null pointer.
    char dir[] = "/tmp/pelta-fuzz-calls-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    const std::string base(dir);
    mkfifo((base + "/fifo").c_str(), 0600);
    const std::string names[] = {base + "/capture", "/dev/null", base + "/fifo", base, ""};
    for (size_t i = 0; i < 5; ++i) {
        g_names[i].assign(names[i].begin(), names[i].end());
    }
    g_names[5] = g_names[0] + u"\xD800";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    g_channel.open = true;
    g_now = 1000;
    while (!in.empty()) {
        const Fn& fn = kFns[in.u8() % kFnCount];
        Args args{in, in.u8()};
        if ((args.control & 0x04) != 0) {
            g_channel.open = true;
        }
        g_channel.fn = fn.name;
        g_channel.rawAllowed = false;
        g_channel.shortWrite = (args.control & 0x08) != 0;
        g_channel.shortCount = static_cast<uint8_t>(args.control >> 5);
        g_channel.Load(in);
        g_buf.Reset();
        pelta::IDevice* before = (args.control & 0x10) != 0 && !fn.opens ? nullptr : &g_channel;
        pelta::g_proto.Attach(before);

        const int32_t rc = fn.call(args);
        if (std::strcmp(Pelta_ResultName(rc), "RC_UNKNOWN") == 0) {
            Fail(fn.name, "unknown result code", rc);
        }
        g_buf.Check(rc);
        if (pelta::g_proto.Device() != before && !fn.opens) {
            Fail(fn.name, "the current channel changed", rc);
        }
    }
    return 0;
}
