#include "support/script_channel.h"

#include <algorithm>
#include <iterator>

#include "protocol/frame.h"

namespace pelta::test {

uint32_t FakeClock::now = 1000;
std::vector<uint32_t> FakeClock::pauses;

Bytes Frame(uint16_t command, const Bytes& body)
{
    const uint8_t head[] = {frame::kHeader, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command & 0xFF),
                            static_cast<uint8_t>(body.size())};
    Bytes f = body;
    f.insert(f.begin(), std::begin(head), std::end(head));
    f.push_back(frame::Xor(f.data(), f.size()));
    return f;
}

Bytes Reply(uint16_t command, uint8_t status, const Bytes& data)
{
    Bytes body{status};
    body.insert(body.end(), data.begin(), data.end());
    return Frame(command, body);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

ScriptChannel& ScriptChannel::Feed(const Bytes& bytes)
{
    for (uint8_t b : bytes) {
        m_input.push_back({Event::kByte, b, RC_OK});
    }
    return *this;
}

ScriptChannel& ScriptChannel::Gap(uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        m_input.push_back({Event::kGap, 0, RC_TIMEOUT});
    }
    return *this;
}

ScriptChannel& ScriptChannel::Delay(uint32_t ms)
{
    m_input.push_back({Event::kDelay, 0, static_cast<int32_t>(ms)});
    return *this;
}

ScriptChannel& ScriptChannel::Fail(int32_t error)
{
    m_input.push_back({Event::kFail, 0, error});
    return *this;
}

ScriptChannel& ScriptChannel::ShortWrite(uint32_t count, int32_t error)
{
    m_shortWrite = true;
    m_shortCount = count;
    m_shortError = error;
    return *this;
}

size_t ScriptChannel::Pending() const
{
    size_t n = 0;
    for (const auto& e : m_input) {
        if (e.kind != Event::kByte) {
            break;
        }
        ++n;
    }
    return n;
}

void ScriptChannel::Close()
{
    ++closes;
    m_handle = -1;
}

int32_t ScriptChannel::Cancel()
{
    ++cancels;
    return m_handle == -1 ? RC_INVALID_HANDLE : RC_OK;
}

void ScriptChannel::DiscardInput()
{
    ++discards;
    // Only what has arrived is dropped: input behind a gap has not arrived yet.
    while (!m_input.empty() && m_input.front().kind == Event::kByte) {
        m_input.pop_front();
    }
}

uint32_t ScriptChannel::Write(int32_t, const uint8_t* buffer, uint32_t length, int32_t* error)
{
    *error = RC_OK;
    uint32_t n = length;
    if (m_shortWrite) {
        m_shortWrite = false;
        n = m_shortCount < length ? m_shortCount : length;
        *error = m_shortError;
    }
    writes.emplace_back(buffer, buffer + n);
    written.insert(written.end(), buffer, buffer + n);
    return n;
}

uint32_t ScriptChannel::ReadByte(int32_t, uint8_t* buffer, int32_t* error)
{
    ++reads;
    *error = RC_OK;
    while (!m_input.empty() && m_input.front().kind == Event::kDelay) {
        FakeClock::now += static_cast<uint32_t>(m_input.front().error);
        m_input.pop_front();
    }
    if (m_input.empty() || m_input.front().kind == Event::kGap) {
        if (!m_input.empty()) {
            m_input.pop_front();
        }
        FakeClock::now += waitMs;
        *error = RC_TIMEOUT;
        return 0;
    }
    const Event e = m_input.front();
    m_input.pop_front();
    if (e.kind == Event::kFail) {
        *error = e.error;
        return 0;
    }
    *buffer = e.byte;
    return 1;
}

uint32_t ScriptChannel::Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error)
{
    uint32_t n = 0;
    while (n < length && Pending() > 0) {
        n += ReadByte(handle, buffer + n, error);
    }
    if (n == 0) {
        return ReadByte(handle, buffer, error);
    }
    return n;
}

void ProtoTest::SetUp()
{
    FakeClock::Install();
    // Every test starts from zeroed frame buffers, as the library does after loading, whatever
    // the tests before it in the same process left there.
    g_proto.FillFrames(0, 0);
    m_saved = g_proto.Device();
    g_proto.Attach(&chan);
}

void ProtoTest::TearDown()
{
    g_proto.Attach(m_saved);
    FakeClock::Uninstall();
}

}  // namespace pelta::test
