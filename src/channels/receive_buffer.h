// A channel's receive buffer: bytes taken from the OS in one read and handed out in order.
#pragma once

#include <cstdint>
#include <cstring>

namespace pelta {

template <uint32_t N>
class ReceiveBuffer {
public:
    static constexpr uint32_t kSize = N;

    constexpr ReceiveBuffer() = default;

    uint32_t Size() const { return m_tail - m_head; }
    void Clear() { m_head = m_tail = 0; }

    // Copies out up to length buffered bytes; returns how many.
    uint32_t Take(uint8_t* out, uint32_t length)
    {
        uint32_t n = m_tail - m_head;
        if (n > length) {
            n = length;
        }
        if (n == 1) {
            *out = m_bytes[m_head];
        } else {
            std::memcpy(out, m_bytes + m_head, n);
        }
        m_head += n;
        return n;
    }

    // The buffered bytes, from the next one to hand out.
    const uint8_t* Head() const { return m_bytes + m_head; }
    // Drops count bytes, at most what is buffered.
    void Skip(uint32_t count) { m_head += count < Size() ? count : Size(); }

    // Hands out up to length bytes; an empty buffer is first filled by one call of
    // refill(space, capacity, error), which returns the bytes it placed (0 with *error set when
    // none came).
    template <class Refill>
    uint32_t Serve(uint8_t* out, uint32_t length, int32_t* error, Refill&& refill)
    {
        if (m_head == m_tail) {
            const uint32_t n = refill(m_bytes, N, error);
            Filled(n);
            if (n == 0) {
                return 0;
            }
        }
        return Take(out, length);
    }

    // The whole buffer as space for the next OS read; Filled(n) then hands out its n bytes.
    uint8_t* Space() { return m_bytes; }
    void Filled(uint32_t n)
    {
        m_head = 0;
        m_tail = n;
    }

private:
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    uint8_t m_bytes[N] = {};
};

}  // namespace pelta
