// The standard command sequence, written once:
//   handle -1 test, early argument tests, channel tests, late argument tests,
//   request and exchange, status before length, reply tests, outputs on success only.
// A command function states only its own row:
//
//   return Command(link, 0x0005, 800)
//       .late(first && second)
//       .length(3)
//       .run([&](const Reply& r) { *first = r.data(0); *second = r.data(1); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "pelta.h"
#include "protocol/frame.h"
#include "protocol/proto.h"
#include "protocol/status.h"

namespace pelta {

// Whole bytes that carry a mask of `bits` bits: at most 32.
constexpr size_t MaskBytes(uint8_t bits)
{
    return (static_cast<size_t>(bits) + 7) / 8;
}

// Builds a request payload in place, most significant byte first. A payload that would not fit
// the length byte is never written past it: the command is then refused with RC_INVALID_PARAM.
class Payload {
public:
    explicit Payload(uint8_t* frame) : m_frame(frame) {}

    Payload& u8(uint32_t v) { return put(static_cast<uint8_t>(v)); }
    Payload& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Payload& u24(uint32_t v) { return u8(v >> 16).u16(v); }
    Payload& u32(uint32_t v) { return u8(v >> 24).u24(v); }
    Payload& bytes(const void* src, size_t n)
    {
        if (n > frame::kMaxPayload - m_size) {
            m_overflow = true;
            return *this;
        }
        const auto* p = static_cast<const uint8_t*>(src);
        for (size_t i = 0; i < n; ++i) {
            m_frame[frame::kOffPayload + m_size + i] = p[i];
        }
        m_size += n;
        return *this;
    }
    Payload& zeros(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            u8(0);
        }
        return *this;
    }

    size_t size() const { return m_size; }
    bool overflow() const { return m_overflow; }

private:
    Payload& put(uint8_t b)
    {
        if (m_size >= frame::kMaxPayload) {
            m_overflow = true;
        } else {
            m_frame[frame::kOffPayload + m_size++] = b;
        }
        return *this;
    }

    uint8_t* m_frame;
    size_t m_size = 0;
    bool m_overflow = false;
};

// A read-only view of the reply frame of one protocol object. Data bytes count from 0 after the
// status byte.
class Reply {
public:
    explicit Reply(CPeltaProto& proto) : m_proto(proto), m_frame(proto.RxFrame()) {}

    // Discards the link's unread input and reports this frame as malformed.
    int32_t reject() const { return m_proto.RejectFrame(); }

    uint8_t status() const { return m_frame[frame::kOffStatus]; }
    // The length byte: status byte plus data.
    uint8_t length() const { return m_frame[frame::kOffLength]; }
    // Number of data bytes the frame carries.
    uint32_t size() const { return length() > 0 ? length() - 1u : 0u; }
    uint8_t data(size_t i) const { return m_frame[frame::kOffData + i]; }
    const uint8_t* bytes(size_t i = 0) const { return m_frame + frame::kOffData + i; }
    uint16_t u16(size_t i) const { return static_cast<uint16_t>((data(i) << 8) | data(i + 1)); }
    uint32_t u24(size_t i) const { return (static_cast<uint32_t>(data(i)) << 16) | u16(i + 1); }
    uint32_t u32(size_t i) const { return (static_cast<uint32_t>(data(i)) << 24) | u24(i + 1); }

private:
    CPeltaProto& m_proto;
    const uint8_t* m_frame;
};

class Command {
public:
    Command(Link link, uint16_t code, int32_t timeLimitMs = 0)
        : m_proto(link.proto), m_handle(link.handle), m_code(code), m_limit(timeLimitMs),
          m_rc(link.handle == -1 ? RC_INVALID_HANDLE : RC_OK)
    {
    }

    // An argument test after the handle's -1 test and before the channel tests.
    Command& early(bool ok, int32_t rc = RC_INVALID_PARAM)
    {
        if (m_rc == RC_OK && !ok) {
            m_rc = rc;
        }
        return *this;
    }

    // An argument test after the whole handle check.
    Command& late(bool ok, int32_t rc = RC_INVALID_PARAM)
    {
        channel();
        return early(ok, rc);
    }

    // Fills the request payload; f(Payload&) runs only when every test so far has passed.
    template <class F>
    Command& payload(F&& f)
    {
        channel();
        if (m_rc == RC_OK) {
            Payload p(m_proto.TxFrame());
            std::forward<F>(f)(p);
            if (p.overflow()) {
                m_rc = RC_INVALID_PARAM;
            }
            m_length = static_cast<uint8_t>(p.size());
        }
        return *this;
    }

    // True while every test so far has passed (the channel tests included once a late test ran).
    bool ok() const { return m_rc == RC_OK; }

    // Reply tests, applied after the status test in the order given.
    Command& length(uint8_t required)
    {
        m_exact = required;
        m_hasExact = true;
        return *this;
    }
    Command& min_length(uint8_t required)
    {
        m_min = required;
        return *this;
    }
    // The reader needs ms after the request before its reply can be read.
    Command& settle(uint32_t ms)
    {
        m_settle = ms;
        return *this;
    }
    // Data byte i of the reply must echo v.
    Command& echo(uint8_t i, uint8_t v)
    {
        if (m_echoes < kMaxEchoes) {
            m_echoIndex[m_echoes] = i;
            m_echoValue[m_echoes] = v;
            ++m_echoes;
        }
        return *this;
    }

    // Transact, then the status, length and echo tests; out(const Reply&) writes the outputs and
    // may return a result code of its own (a further reply test).
    template <class F>
    int32_t run(F&& out)
    {
        const int32_t rc = exchange();
        if (rc != RC_OK) {
            return rc;
        }
        const Reply reply(m_proto);
        if (reply.status() != 0) {
            return MapDeviceStatus(reply.status());
        }
        if ((m_hasExact && reply.length() != m_exact) || reply.length() < m_min) {
            return RC_BAD_REPLY;
        }
        for (uint32_t i = 0; i < m_echoes; ++i) {
            if (reply.data(m_echoIndex[i]) != m_echoValue[i]) {
                return RC_BAD_REPLY;
            }
        }
        if constexpr (std::is_void_v<std::invoke_result_t<F, const Reply&>>) {
            std::forward<F>(out)(reply);
            return RC_OK;
        } else {
            return std::forward<F>(out)(reply);
        }
    }

    int32_t run()
    {
        return run([](const Reply&) {});
    }

    // Transact only, for functions whose reply tests do not follow the standard order: f(const
    // Reply&) sees the reply of any status and returns the result.
    template <class F>
    int32_t raw(F&& f)
    {
        const int32_t rc = exchange();
        if (rc != RC_OK) {
            return rc;
        }
        return std::forward<F>(f)(Reply(m_proto));
    }

    // Writes the request and returns without reading: a starter of a split exchange.
    int32_t send()
    {
        const int32_t rc = prepare();
        if (rc != RC_OK) {
            return rc;
        }
        return m_proto.SendOnly(m_handle);
    }

    // Sends nothing and awaits one frame of the command code within the time limit: a collector.
    // f(const Reply&) sees the frame whatever its status and returns the result.
    template <class F>
    int32_t receive(F&& f)
    {
        channel();
        if (m_rc != RC_OK) {
            return m_rc;
        }
        const int32_t rc = m_proto.NextFrame(m_handle, m_limit, m_code);
        if (rc != RC_OK) {
            return rc;
        }
        return std::forward<F>(f)(Reply(m_proto));
    }

private:
    static constexpr uint32_t kMaxEchoes = 2;

    void channel()
    {
        if (!m_channelChecked) {
            m_channelChecked = true;
            if (m_rc == RC_OK) {
                m_rc = m_proto.CheckChannel(m_handle);
            }
        }
    }

    int32_t prepare()
    {
        channel();
        if (m_rc == RC_OK) {
            frame::PutHeader(m_proto.TxFrame(), m_code, m_length);
        }
        return m_rc;
    }

    int32_t exchange()
    {
        const int32_t rc = prepare();
        if (rc != RC_OK) {
            return rc;
        }
        return m_proto.Transact(m_handle, m_limit, m_settle);
    }

    CPeltaProto& m_proto;
    int32_t m_handle;
    uint16_t m_code;
    int32_t m_limit;
    uint32_t m_settle = 0;
    int32_t m_rc;
    bool m_channelChecked = false;
    uint8_t m_length = 0;
    bool m_hasExact = false;
    uint8_t m_exact = 0;
    uint8_t m_min = 0;
    uint32_t m_echoes = 0;
    uint8_t m_echoIndex[kMaxEchoes] = {};
    uint8_t m_echoValue[kMaxEchoes] = {};
};

}  // namespace pelta
