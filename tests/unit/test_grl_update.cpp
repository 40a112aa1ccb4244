// Firmware update steps: the raw handshake of 0xC0 and 0xC1, the framed step, and the reports.
#include <gtest/gtest.h>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

// Drives Pelta_GRL_Update and Pelta_GRL_RecvUpdate against a scripted channel and a fake clock.
// Sub-command 0xC0 only reads, 0xC1 writes the caller's block raw and repeats it on NAK, and the
// other sub-commands tried here travel inside a 0x0012 frame. A test scripts the reader's side
// first, makes the call, then compares the return code, the bytes written, the input left over and
// the fake time spent. A test that detaches the channel must attach one again before a call that
// is meant to reach it.
constexpr uint8_t kAwait = 0xC0;
constexpr uint8_t kBlock = 0xC1;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Whole answer frames: 0xBD, the code 0x0012, a length of 1, the verdict and a check byte. The
// check byte is the XOR of the bytes before it: 0xBD ^ 0x00 ^ 0x12 ^ 0x01 ^ 0x00 = 0xAE, and a
// verdict of 1 turns that into 0xAF.
const Bytes kAccept{0xBD, 0x00, 0x12, 0x01, 0x00, 0xAE};
const Bytes kReject{0xBD, 0x00, 0x12, 0x01, 0x01, 0xAF};

class GrlUpdate : public ProtoTest {
protected:
    // Notes the clock before the call, so Elapsed() covers the latest step alone. Empty data goes
    // out as a null pointer with length 0. The size is cut to 16 bits, so data must not exceed
    // 65535 bytes: 65536 would arrive as 0.
    int32_t Update(uint8_t sub, const Bytes& data, uint16_t limit)
    {
        start = FakeClock::now;
        return Pelta_GRL_Update(h(), sub, static_cast<uint16_t>(data.size()), data.empty() ? nullptr : data.data(), limit);
    }
    // Unsigned subtraction stays right when the counter wraps: 600 ms after 0xFFFFFE00 the clock
    // reads 88, and 88 - 0xFFFFFE00 is 600 modulo 2^32.
    uint32_t Elapsed() const { return FakeClock::now - start; }

    uint32_t start = 0;
};

// A scripted channel whose n-th write is cut short.
class CutWrite final : public IDevice {
public:
    // The inner channel is held by reference and must outlive this object. nth counts from 1.
    CutWrite(ScriptChannel& inner, uint32_t nth) : m_inner(inner), m_nth(nth) {}

    void Close() override { m_inner.Close(); }
    int32_t Cancel() override { return m_inner.Cancel(); }
    void DiscardInput() override { m_inner.DiscardInput(); }
    int32_t GetHandle() const override { return m_inner.GetHandle(); }
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        // The fault is armed just before the chosen write is forwarded, so earlier writes pass
        // whole. The cut write still reaches the inner channel and counts in its list of writes.
        if (++m_writes == m_nth) {
            m_inner.ShortWrite(1, RC_WRITE_FAILED);
        }
        return m_inner.Write(handle, buffer, length, error);
    }
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override
    {
        return m_inner.ReadByte(handle, buffer, error);
    }
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        return m_inner.Read(handle, buffer, length, error);
    }

private:
    ScriptChannel& m_inner;
    uint32_t m_nth;
    uint32_t m_writes = 0;
};

// The step judges one byte alone: 'C' is success and a NAK ends it at once. Input behind that byte
// stays queued, which is why the NAK row expects its 'C' to be still pending.
TEST_F(GrlUpdate, AwaitRequestTakesTheFirstByteThatArrives)
{
    struct Case {
        const char* what;
        void (*feed)(ScriptChannel&);
        int32_t rc;
        size_t left;  // bytes still unread afterwards
    };
    const Case cases[] = {
        {"'C' at once", [](ScriptChannel& c) { c.Feed({'C'}); }, RC_OK, 0},
        {"'C' after empty waits", [](ScriptChannel& c) { c.Gap(3).Feed({'C', 0x00}); }, RC_OK, 1},
        {"NAK first: no wait for a later 'C'", [](ScriptChannel& c) { c.Feed({kNak, 'C'}); }, RC_BAD_REPLY, 1},
        {"silent reader", [](ScriptChannel&) {}, RC_TIMEOUT, 0},
        {"channel failure", [](ScriptChannel& c) { c.Gap().Fail(RC_CONNECTION_RESET); }, RC_CONNECTION_RESET, 0},
        // A failing read is reported as such, even once the limit has passed.
        {"channel failure after the limit", [](ScriptChannel& c) { c.Delay(500).Fail(RC_READ_FAILED); }, RC_READ_FAILED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel line;
        proto.Attach(&line);
        c.feed(line);
        // The data of this step is not used: nothing is written.
        EXPECT_EQ(Update(kAwait, {0x01, 0x02}, 200), c.rc);
        EXPECT_TRUE(line.written.empty());
        EXPECT_EQ(line.Pending(), c.left);
        if (c.rc == RC_TIMEOUT) {
            // The step gives up only when the clock has passed the limit, so the time lies above
            // 200 ms, with 50 ms allowed for the wait that was running.
            EXPECT_GT(Elapsed(), 200u);
            EXPECT_LE(Elapsed(), 250u);
        }
    }
}

TEST_F(GrlUpdate, SendBlockRepeatsAfterNakWithinOneTimeLimit)
{
    const Bytes block{0x01, 0x00, 0xFF, 0xBD, 0x12};
    struct Case {
        const char* what;
        void (*feed)(ScriptChannel&);
        int32_t rc;
        size_t writes;
        uint32_t startMs = 1000;
    };
    // The writes column is one plus the number of NAKs honoured: NAK, NAK, ACK gives 3. The row
    // with spread NAKs also gives 3, because its third NAK arrives at 1200 ms, past the limit of
    // 1000, and brings no fourth write.
    const Case cases[] = {
        {"ACK", [](ScriptChannel& c) { c.Feed({kAck}); }, RC_OK, 1},
        {"NAK, NAK, ACK", [](ScriptChannel& c) { c.Feed({kNak}).Gap().Feed({kNak, kAck}); }, RC_OK, 3},
        {"CAN", [](ScriptChannel& c) { c.Feed({0x18}); }, RC_BAD_REPLY, 1},
        {"NAK, then 'C'", [](ScriptChannel& c) { c.Feed({kNak, 'C'}); }, RC_BAD_REPLY, 2},
        {"silent reader", [](ScriptChannel&) {}, RC_TIMEOUT, 1},
        {"silent after a NAK", [](ScriptChannel& c) { c.Feed({kNak}); }, RC_TIMEOUT, 2},
        {"channel failure", [](ScriptChannel& c) { c.Fail(RC_NOT_CONNECTED); }, RC_NOT_CONNECTED, 1},
        // The limit is looked at after every answer but ACK, and before NAK is honoured.
        {"ACK after the limit", [](ScriptChannel& c) { c.Delay(1001).Feed({kAck}); }, RC_OK, 1},
        {"NAK after the limit", [](ScriptChannel& c) { c.Delay(1001).Feed({kNak}); }, RC_TIMEOUT, 1},
        {"CAN after the limit", [](ScriptChannel& c) { c.Delay(1001).Feed({0x18}); }, RC_TIMEOUT, 1},
        // Repetitions do not restart the clock: the third NAK comes 1200 ms after the first write.
        {"NAKs spread past the limit", [](ScriptChannel& c) { c.Feed({kNak}).Delay(600).Feed({kNak}).Delay(600).Feed({kNak, kAck}); },
         RC_TIMEOUT, 3},
        {"counter wrapping during the step", [](ScriptChannel& c) { c.Feed({kNak}).Delay(600).Feed({kAck}); }, RC_OK, 2,
         0xFFFFFE00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel line;
        proto.Attach(&line);
        c.feed(line);
        // Set right before the call so that each case starts from its own clock value. The
        // wrapping case starts 512 ms before the counter returns to 0.
        FakeClock::now = c.startMs;
        EXPECT_EQ(Update(kBlock, block, 1000), c.rc);
        ASSERT_EQ(line.writes.size(), c.writes);
        for (const auto& w : line.writes) {
            EXPECT_EQ(w, block);  // raw, as the caller gave it: no header, no check byte
        }
    }
}

TEST_F(GrlUpdate, SendBlockFailures)
{
    const Bytes block{0x01, 0x02, 0x03};
    // Called directly because Update() would turn empty data into a null pointer. Here the pointer
    // is valid, so the length of 0 alone must cause the refusal.
    EXPECT_EQ(Pelta_GRL_Update(h(), kBlock, 0, block.data(), 1000), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());

    // A short write ends the step with the channel's error, on the first write and on a repetition.
    for (uint32_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        ScriptChannel line;
        line.Feed({kNak, kNak, kAck});
        CutWrite cut(line, nth);
        proto.Attach(&cut);
        EXPECT_EQ(Update(kBlock, block, 1000), RC_WRITE_FAILED);
        EXPECT_EQ(line.writes.size(), nth);
        // Each whole write is followed by one read, while the cut write is followed by none. With
        // nth = 2 the first NAK is read, the repetition fails, and the second NAK stays unread.
        EXPECT_EQ(line.reads, nth - 1);
    }
}

// A wrong handle and a missing channel both return RC_INVALID_HANDLE, so the order shows only when
// two faults meet. The handle is tested first, then the data pointer, then the channel. The
// pointer test holds for 0xC0 as well, although that step does not use its data.
TEST_F(GrlUpdate, ArgumentsAreTestedBeforeTheChannel)
{
    const uint8_t data[2] = {1, 2};
    for (uint8_t sub : {kAwait, kBlock, uint8_t{0x01}}) {
        SCOPED_TRACE(int(sub));
        // The previous pass ended without a channel, so it has to be attached again for the handle
        // tests.
        proto.Attach(&chan);
        EXPECT_EQ(Pelta_GRL_Update(-1, sub, 2, nullptr, 100), RC_INVALID_HANDLE);
        EXPECT_EQ(Pelta_GRL_Update(other(), sub, 2, data, 100), RC_INVALID_HANDLE);
        NoChannel();
        EXPECT_EQ(Pelta_GRL_Update(h(), sub, 2, nullptr, 100), RC_INVALID_PARAM);
        EXPECT_EQ(Pelta_GRL_Update(h(), sub, 2, data, 100), RC_INVALID_HANDLE);
    }
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(chan.reads, 0u);
}

TEST_F(GrlUpdate, FramedStepPassesTheStatusOnUnmapped)
{
    struct Case {
        const char* what;
        Bytes reply;
        int32_t rc;
    };
    // The status comes back as a plain positive number, 0xFF as 255, and is not turned into one of
    // the RC_DEVICE_STATUS codes. Data behind the status changes nothing.
    const Case cases[] = {
        {"status 0", Reply(0x0012, 0x00), RC_OK},
        {"status 0 with data: the length is not examined", Reply(0x0012, 0x00, {1, 2, 3}), RC_OK},
        {"status 0x01", Reply(0x0012, 0x01), 1},
        {"status 0x02", Reply(0x0012, 0x02, {9}), 2},
        {"status 0xFF", Reply(0x0012, 0xFF), 255},
        {"silent reader", Bytes{}, RC_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This channel is shared by all the cases, so the previous request must be cleared before
        // the exact comparison below.
        chan.written.clear();
        chan.Feed(c.reply);
        EXPECT_EQ(Update(0x05, {0xAA, 0xBB}, 1500), c.rc);
        EXPECT_EQ(chan.written, Frame(0x0012, {0x05, 0xAA, 0xBB}));
    }
    // Without data the frame carries the sub-command alone.
    chan.written.clear();
    chan.Feed(Reply(0x0012, 0));
    EXPECT_EQ(Pelta_GRL_Update(h(), 0x07, 0, nullptr, 800), RC_OK);
    // The length of 1 counts the sub-command only, and the check byte is 0xBD ^ 0x00 ^ 0x12 ^ 0x01
    // ^ 0x07 = 0xA9.
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x12, 0x01, 0x07, 0xA9}));
}

TEST_F(GrlUpdate, FramedStepTimeLimit)
{
    EXPECT_EQ(Update(0x05, {0xAA}, 1500), RC_TIMEOUT);
    EXPECT_GT(Elapsed(), 1500u);
    EXPECT_LE(Elapsed(), 1550u);
    // A limit of 0 still sends the frame, then refuses to wait.
    chan.written.clear();
    // The step above has already read while waiting. Only a counter set back to 0 can show that
    // the next call reads nothing.
    chan.reads = 0;
    EXPECT_EQ(Update(0x05, {0xAA}, 0), RC_INVALID_PARAM);
    EXPECT_EQ(chan.written, Frame(0x0012, {0x05, 0xAA}));
    EXPECT_EQ(chan.reads, 0u);
}

// The length byte holds the sub-command and at most 254 data bytes; a longer step is refused
// before anything is sent, and nothing is copied past the frame.
TEST_F(GrlUpdate, FramedStepLongerThanTheFrameIsRefused)
{
    const Bytes most(254, 0x3C);
    chan.Feed(Reply(0x0012, 0));
    EXPECT_EQ(Update(0x05, most, 800), RC_OK);
    // 0xBD, two code bytes and the length byte make 4, the sub-command and 254 data bytes make
    // 255, and the check byte makes 260.
    ASSERT_EQ(chan.written.size(), 260u);
    EXPECT_EQ(chan.written, Frame(0x0012, Cat({{0x05}, most})));

    // With the sub-command added these come to 256, 257 and 65536, which a single length byte
    // would cut to 0, 1 and 0. 65535 is also the largest size the 16-bit parameter can carry.
    for (size_t n : {255u, 256u, 65535u}) {
        SCOPED_TRACE(n);
        chan.written.clear();
        const Bytes tooMany(n, 0x3C);
        EXPECT_EQ(Update(0x05, tooMany, 800), RC_INVALID_PARAM);
        EXPECT_TRUE(chan.written.empty());
    }
    // The raw block step has no frame to fill and takes the longer block.
    chan.written.clear();
    chan.Feed({kAck});
    EXPECT_EQ(Update(kBlock, Bytes(1024, 0x3C), 800), RC_OK);
    EXPECT_EQ(chan.written.size(), 1024u);
}

TEST_F(GrlUpdate, RecvUpdateAnswersEveryReport)
{
    struct Case {
        const char* what;
        Bytes input;
        int32_t rc;
        uint8_t code;   // kUntouched when not written
        uint8_t value;  // kUntouched when not written
        Bytes answer;   // bytes written
    };
    // The marker differs from every code and value that the rows expect to be written, so an
    // output left alone cannot pass for a written one.
    constexpr uint8_t kU = 0xA5;
    // The code is stored even for a report that is then refused, but the value only for an
    // accepted one, where 0x10 stores 0. A frame that fails its check or belongs to another
    // command stores nothing and gets no answer. The check byte of the empty frame is 0xBD ^ 0x00
    // ^ 0x12 ^ 0x00 = 0xAF.
    const Case cases[] = {
        {"0x10 alone", Frame(0x0012, {0x10}), RC_OK, 0x10, 0, kAccept},
        {"0x10 with data: accepted whatever its length", Frame(0x0012, {0x10, 0x33, 0x44}), RC_OK, 0x10, 0, kAccept},
        {"0x11 with a value", Frame(0x0012, {0x11, 0x33}), RC_OK, 0x11, 0x33, kAccept},
        {"0x11 with more bytes", Frame(0x0012, {0x11, 0x34, 0x44}), RC_OK, 0x11, 0x34, kAccept},
        {"0x11 without a value", Frame(0x0012, {0x11}), RC_BAD_REPLY, 0x11, kU, kReject},
        {"other report code", Frame(0x0012, {0x00, 0x01}), RC_BAD_REPLY, 0x00, kU, kReject},
        // With L = 0 the status position holds the check byte.
        {"empty frame", Frame(0x0012, {}), RC_BAD_REPLY, 0xAF, kU, kReject},
        {"another command's frame is not a report", Frame(0x0013, {0x10}), RC_TIMEOUT, kU, kU, {}},
        {"bad check byte: no answer", Bytes{0xBD, 0x00, 0x12, 0x01, 0x10, 0x00}, RC_BAD_REPLY, kU, kU, {}},
        {"silent reader", Bytes{}, RC_TIMEOUT, kU, kU, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel line;
        proto.Attach(&line);
        line.Feed(c.input);
        uint8_t code = kU;
        uint8_t value = kU;
        EXPECT_EQ(Pelta_GRL_RecvUpdate(line.handle(), &code, &value, 500), c.rc);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(line.written, c.answer);
    }
}

TEST_F(GrlUpdate, RecvUpdateIgnoresAFailedAnswer)
{
    chan.Feed(Frame(0x0012, {0x11, 0x42}));
    // The answer is the only write of this call, so the fault hits it after the report has been
    // read. The caller still gets RC_OK and the value.
    chan.ShortWrite(0, RC_CONNECTION_RESET);
    uint8_t code = 0;
    uint8_t value = 0;
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), &code, &value, 500), RC_OK);
    EXPECT_EQ(value, 0x42);
}

TEST_F(GrlUpdate, RecvUpdateArgumentsAndTimeLimit)
{
    uint8_t code = 0xA5;
    uint8_t value = 0xA5;
    EXPECT_EQ(Pelta_GRL_RecvUpdate(-1, &code, &value, 500), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_RecvUpdate(other(), &code, &value, 500), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), &code, &value, 0), RC_INVALID_PARAM);
    EXPECT_EQ(chan.reads, 0u);
    // Without a channel, RC_INVALID_PARAM proves that the output pointers are tested before the
    // channel. The last of these calls has good arguments and so fails on the channel itself.
    NoChannel();
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), nullptr, &value, 500), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), &code, nullptr, 500), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), &code, &value, 500), RC_INVALID_HANDLE);
    // Refused calls leave both outputs as the caller set them.
    EXPECT_EQ(code, 0xA5);
    EXPECT_EQ(value, 0xA5);

    proto.Attach(&chan);
    start = FakeClock::now;
    EXPECT_EQ(Pelta_GRL_RecvUpdate(h(), &code, &value, 300), RC_TIMEOUT);
    EXPECT_GT(Elapsed(), 300u);
    EXPECT_LE(Elapsed(), 350u);
    // Silence gets no answer: neither the accepting nor the rejecting frame is sent after a
    // timeout.
    EXPECT_TRUE(chan.written.empty());
}

}  // namespace
}  // namespace pelta::test
