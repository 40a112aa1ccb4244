// libFuzzer target: the real POSIX channels, the serial port on a pty and the TCP client on a
// loopback connection, with a far end that plays the input as chunks, gaps, frames and closes.
//
// Input layout: byte 0 picks the channel (bit 0: TCP, else serial). Byte 1 gives the number of
// operations (1 to 8) and that many operation bytes follow; the library runs them in order while
// the far end plays the rest of the input. An operation byte o picks by o % 8: a ReadByte, a
// Read of (o >> 3) + 1 bytes, a Write of (o >> 3) + 1 bytes, a DiscardInput, a status command, a
// tag-report collector with a limit of (o >> 3) * 10 + 1 ms, a raw firmware block with a 50 ms
// limit, or a BL-power test with a limit of (o >> 3) * 5 + 1 ms. From 0xF8 on an operation misuses
// the channel instead: a wrong handle, a null buffer or an empty request.
// The far end's script, step by step (bits 7-6 of the step byte):
//   00: (s & 0x3F) + 1 raw bytes follow;  01: the same, then a 3 ms pause;
//   10: a frame follows: its command's low byte, then s & 0x3F bytes of status and data; its
//       check byte is computed;
//   11: an event by s & 7: 0 a pause longer than the serial read wait, 1 the far end closes (a
//       hang-up on the pty), 2 a reset, 3 a 10 ms pause, otherwise 1 ms.
// When the script ends the far end goes away, so no read waits long for bytes that never come.
//
// Checks: every result is a known code; a read returns no more than asked and reports an error
// exactly when it returns nothing; a write never reports more than asked; the bytes that the
// reads returned appear in the order the far end sent them (purges may drop some, nothing is
// invented or reordered); and no operation takes longer than the far end's pauses plus the
// channel's own waits, with slack for a loaded machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "channels/device.h"
#include "pelta.h"
#include "protocol/proto.h"

namespace {

using Bytes = std::vector<uint8_t>;

int64_t NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void Fail(const char* what, int32_t rc)
{
    std::fprintf(stderr, "%s (result %d)\n", what, rc);
    abort();
}

int g_listener = -1;
uint16_t g_port = 0;

void ResetAndClose(int fd)
{
    const linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// The far end: plays the script on its descriptor and drains what the library writes.
struct Far {
    int fd = -1;
    bool tcp = false;
    const uint8_t* script = nullptr;
    size_t size = 0;
    Bytes sent;
    int64_t pausesMs = 0;  // the sum of the script's pauses, known before it runs
    bool closed = false;

    static int PauseOf(uint8_t s)
    {
        switch (s >> 6) {
        case 1: return 3;
        case 3:
            switch (s & 7) {
            case 0: return 60;
            case 1:
            case 2: return 0;
            case 3: return 10;
            default: return 1;
            }
        default: return 0;
        }
    }
    void Plan()
    {
        for (size_t i = 0; i < size;) {
            const uint8_t s = script[i++];
            pausesMs += PauseOf(s);
            if ((s >> 6) == 0 || (s >> 6) == 1) {
                i += (s & 0x3F) + 1u;
            } else if ((s >> 6) == 2) {
                i += 1u + (s & 0x3Fu);
            } else if ((s & 7) == 1 || (s & 7) == 2) {
                break;
            }
        }
    }
    void Drain()
    {
        uint8_t sink[512];
        while (read(fd, sink, sizeof sink) > 0) {
        }
    }
    void Wait(int ms)
    {
        const int64_t end = NowMs() + ms;
        for (;;) {
            Drain();
            const int64_t left = end - NowMs();
            if (left <= 0) {
                return;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, int(left));
        }
    }
    void Send(const uint8_t* b, size_t n)
    {
        size_t done = 0;
        const int64_t giveUp = NowMs() + 3000;
        while (done < n && NowMs() < giveUp) {
            const ssize_t w = tcp ? send(fd, b + done, n - done, MSG_NOSIGNAL) : write(fd, b + done, n - done);
            if (w > 0) {
                sent.insert(sent.end(), b + done, b + done + w);
                done += size_t(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            Drain();
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 5);
        }
    }
    void End(bool reset)
    {
        if (closed) {
            return;
        }
        closed = true;
        if (tcp && reset) {
            ResetAndClose(fd);
        } else {
            close(fd);
        }
        fd = -1;
    }
    void Run()
    {
        size_t i = 0;
        while (i < size && !closed) {
            const uint8_t s = script[i++];
            const uint8_t top = s >> 6;
            if (top == 0 || top == 1) {
                const size_t n = std::min<size_t>((s & 0x3Fu) + 1u, size - i);
                Send(script + i, n);
                i += n;
            } else if (top == 2) {
                const uint8_t code = i < size ? script[i++] : 0;
                const size_t n = std::min<size_t>(s & 0x3Fu, size - i);
                uint8_t frame[5 + 63] = {0xBD, 0x00, code, uint8_t(n)};
                std::memcpy(frame + 4, script + i, n);
                i += n;
                uint8_t x = 0;
                for (size_t k = 0; k < 4 + n; ++k) {
                    x = uint8_t(x ^ frame[k]);
                }
                frame[4 + n] = x;
                Send(frame, 5 + n);
            } else if ((s & 7) == 1 || (s & 7) == 2) {
                End((s & 7) == 2);
            }
            if (!closed && PauseOf(s) > 0) {
                Wait(PauseOf(s));
            }
        }
        // Gone once the script is played: a reset over TCP, so the connection leaves no TIME_WAIT.
        End(true);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g_listener, 16) != 0 ||
        getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::fprintf(stderr, "no loopback listener\n");
        abort();
    }
    g_port = ntohs(a.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const bool tcp = (data[0] & 1) != 0;
    const size_t ops = std::min<size_t>(data[1] % 8 + 1u, size - 2);
    const uint8_t* op = data + 2;

    Far far;
    far.tcp = tcp;
    far.script = data + 2 + ops;
    far.size = size - 2 - ops;
    far.Plan();

    int32_t handle = -1;
    int ptySlave = -1;
    if (tcp) {
        if (Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", g_port, 2000) != RC_OK) {
            Fail("no connection to the loopback listener", 0);
        }
        far.fd = accept4(g_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } else {
        int master = -1;
        char name[128] = {};
        if (openpty(&master, &ptySlave, name, nullptr, nullptr) != 0) {
            Fail("no pty", 0);
        }
        fcntl(master, F_SETFL, O_NONBLOCK);
        far.fd = master;
        setenv("PELTA_COM5", name, 1);
        const int32_t rc = Pelta_GRL_OpenDevice(&handle, "COM5");
        if (rc != RC_OK) {
            Fail("the pty did not open", rc);
        }
        // The library holds its own descriptor of the slave; a hang-up needs this one gone.
        close(ptySlave);
    }
    if (far.fd < 0) {
        Fail("no far end", 0);
    }
    pelta::IDevice& dev = *pelta::g_proto.Device();

    std::thread player([&] { far.Run(); });
    Bytes got;
    const int64_t slackMs = 5000;
    // One channel wait per byte that can be awaited; the far end's pauses; a write's limit.
    const int64_t boundMs = far.pausesMs + (tcp ? 4000 : 1000) + slackMs;
    for (size_t k = 0; k < ops; ++k) {
        const uint8_t o = op[k];
        const uint32_t n = (o >> 3) + 1u;
        uint8_t buf[64] = {};
        int32_t error = 12345;
        int32_t rc = RC_OK;
        const int64_t start = NowMs();
        if (o >= 0xF8) {
            // Misuse the channel the way a caller's fault would reach it: a stale or foreign
            // handle, a null buffer, an empty request. Each is refused at once with a code.
            const int32_t wrong = o & 1 ? -1 : handle + 1000;
            uint32_t count = 0;
            switch (o & 7) {
            case 0:
            case 1: count = dev.ReadByte(wrong, buf, &error); break;
            case 2: count = dev.ReadByte(handle, nullptr, &error); break;
            case 3: count = dev.Write(handle, nullptr, 4, &error); break;
            case 4: count = dev.Write(o & 1 ? -1 : handle + 1000, buf, 4, &error); break;
            case 5: count = dev.Read(handle, nullptr, 4, &error); break;
            case 6: count = dev.Read(handle, buf, 0, &error); break;
            default: count = dev.Write(handle, buf, 0, &error); break;
            }
            const bool wrongHandle = (o & 7) == 0 || (o & 7) == 1 || (o & 7) == 4;
            const bool empty = (o & 7) >= 6;
            // The TCP channel works on its own socket whatever handle it is given, and an empty
            // request goes to the socket like any other; the serial port returns at once.
            if (tcp && (wrongHandle || empty)) {
                if (count != 0 && !wrongHandle) {
                    Fail("an empty request transferred bytes", error);
                }
            } else if (count != 0 || (empty ? error != RC_OK : error == RC_OK)) {
                Fail("a misused channel call was not refused", error);
            }
            got.insert(got.end(), buf, buf + (wrongHandle && tcp && (o & 7) != 4 ? count : 0));
            rc = error;
            if (std::strcmp(Pelta_ResultName(rc), "RC_UNKNOWN") == 0) {
                Fail("unknown result code", rc);
            }
            continue;
        }
        switch (o % 8) {
        case 0:
        case 1: {
            const uint32_t want = o % 8 == 0 ? 1 : n;
            const uint32_t count = o % 8 == 0 ? dev.ReadByte(handle, buf, &error) : dev.Read(handle, buf, want, &error);
            if (count > want) {
                Fail("a read returned more than asked", error);
            }
            if ((count == 0) != (error != RC_OK)) {
                Fail("a read's count and error disagree", error);
            }
            got.insert(got.end(), buf, buf + count);
            rc = error;
            break;
        }
        case 2: {
            static const uint8_t kBlock[32] = {0xBD, 0x00, 0x01, 0x00, 0xBC};
            const uint32_t count = dev.Write(handle, kBlock, n, &error);
            if (count > n || (count < n && error == RC_OK)) {
                Fail("a write's count and error disagree", error);
            }
            rc = error;
            break;
        }
        case 3: dev.DiscardInput(); break;
        case 4: {
            uint16_t status = 0;
            rc = Pelta_GRL_GetDeviceSta(handle, &status);
            break;
        }
        case 5: {
            TagUiiRecord record;
            rc = Pelta_ISO_GetTagUii(handle, &record, uint16_t((o >> 3) * 10 + 1));
            break;
        }
        case 6: {
            static const uint8_t kBlock[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            rc = Pelta_GRL_Update(handle, 0xC1, sizeof kBlock, kBlock, 50);
            break;
        }
        default: {
            uint16_t value = 0;
            rc = Pelta_TEST_TestBlPower(handle, 1, int32_t((o >> 3) * 5 + 1), &value);
            break;
        }
        }
        if (std::strcmp(Pelta_ResultName(rc), "RC_UNKNOWN") == 0) {
            Fail("unknown result code", rc);
        }
        const int64_t took = NowMs() - start;
        if (took > boundMs) {
            std::fprintf(stderr, "operation %u took %lld ms\n", unsigned(o % 8), static_cast<long long>(took));
            Fail("an operation blocked past its bound", rc);
        }
    }
    player.join();
    // Closing works whatever state the link was left in.
    if (Pelta_GRL_CloseDevice(handle) != RC_OK || dev.GetHandle() != -1) {
        Fail("the link did not close", 0);
    }
    pelta::g_proto.Attach(nullptr);

    // What the reads returned is what the far end sent, in order, with gaps where input was purged.
    size_t at = 0;
    for (const uint8_t b : got) {
        while (at < far.sent.size() && far.sent[at] != b) {
            ++at;
        }
        if (at == far.sent.size()) {
            Fail("a read returned bytes the far end never sent in that order", 0);
        }
        ++at;
    }
    return 0;
}
