/* A reader that only floods: it answers the ISO inventory start (0x005C) by streaming ready-made
 * tag-report frames as fast as the link takes them (or paced at the serial line rate), answers
 * the stop (0x005D) and the status request (0x0002), and ignores everything else.
 *
 *   flood_peer --tcp             listens on 127.0.0.1, a free port; prints "tcp PORT"
 *   flood_peer --pty [--line-rate]
 *                                serves a pty master; prints "pty PATH"
 *   --uii-bytes N                UII length of the reports (default 12)
 *
 * Paced, every report carries a 32-bit sequence number in its first UII bytes, so that the
 * receiver can count lost frames, and (with 12 UII bytes or more) in the next eight the
 * CLOCK_MONOTONIC nanoseconds at which it was written, so that a receiver on the same machine
 * can measure each report's latency from its sending. A paced peer sleeps until its next frame
 * is due, as a UART sends without a processor spinning: 64 of them on a few cores stay on time.
 * One client; the program ends when it goes away. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kBlockFrames = 2048, kMaxFrame = 260 };

static uint8_t g_block[kBlockFrames * kMaxFrame];
static size_t g_frameSize;
static size_t g_blockSize;

static uint8_t Xor(const uint8_t* p, size_t n)
{
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        x ^= p[i];
    }
    return x;
}

/* A reply frame: BD, command, length, status and data, check byte; returns its size. */
static size_t Reply(uint8_t* out, uint16_t command, uint8_t status, const uint8_t* data, size_t n)
{
    out[0] = 0xBD;
    out[1] = (uint8_t)(command >> 8);
    out[2] = (uint8_t)command;
    out[3] = (uint8_t)(n + 1);
    out[4] = status;
    memcpy(out + 5, data, n);
    out[5 + n] = Xor(out, 5 + n);
    return 6 + n;
}

/* One ISO tag report: PC word, a second word, a six-byte block, the UII length and the UII. */
static size_t Report(uint8_t* out, size_t uiiBytes, uint32_t seq)
{
    uint8_t data[11 + 255];
    data[0] = (uint8_t)((uiiBytes / 2) << 3);
    data[1] = 0x00;
    data[2] = 0x12;
    data[3] = 0x34;
    memset(data + 4, 0x5A, 6);
    data[10] = (uint8_t)uiiBytes;
    for (size_t i = 0; i < uiiBytes; ++i) {
        data[11 + i] = (uint8_t)(0xE0 + i);
    }
    if (uiiBytes >= 4) {
        data[11] = (uint8_t)(seq >> 24);
        data[12] = (uint8_t)(seq >> 16);
        data[13] = (uint8_t)(seq >> 8);
        data[14] = (uint8_t)seq;
    }
    return Reply(out, 0x005C, 0x00, data, 11 + uiiBytes);
}

static double NowS(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* The send time in UII bytes 4 to 11, big-endian nanoseconds of CLOCK_MONOTONIC; the check byte
 * follows it. */
static void StampSendTime(uint8_t* frame, size_t uiiBytes)
{
    if (uiiBytes < 12) {
        return;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ns = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
    uint8_t* at = frame + 5 + 11 + 4;
    for (int i = 0; i < 8; ++i) {
        at[i] = (uint8_t)(ns >> (56 - 8 * i));
    }
    const size_t n = 5 + 11 + uiiBytes;
    frame[n] = Xor(frame, n);
}

static int WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd pw = {fd, POLLOUT, 0};
            poll(&pw, 1, 100);
            continue;
        }
        if (w <= 0) {
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char** argv)
{
    int tcp = 0, pty = 0, lineRate = 0;
    size_t uiiBytes = 12;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--tcp") == 0) {
            tcp = 1;
        } else if (strcmp(argv[i], "--pty") == 0) {
            pty = 1;
        } else if (strcmp(argv[i], "--line-rate") == 0) {
            lineRate = 1;
        } else if (strcmp(argv[i], "--uii-bytes") == 0 && i + 1 < argc) {
            uiiBytes = (size_t)atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: flood_peer (--tcp | --pty [--line-rate]) [--uii-bytes N]\n");
            return 2;
        }
    }
    if (tcp == pty || uiiBytes < 2 || uiiBytes > 62) {
        fprintf(stderr, "flood_peer: one of --tcp and --pty, and a UII of 2 to 62 bytes\n");
        return 2;
    }
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        g_frameSize = Report(g_block + g_blockSize, uiiBytes, i);
        g_blockSize += g_frameSize;
    }

    int fd = -1;
    if (tcp) {
        const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {0};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (ls < 0 || bind(ls, (struct sockaddr*)&a, sizeof a) != 0 || listen(ls, 1) != 0 ||
            getsockname(ls, (struct sockaddr*)&a, &len) != 0) {
            perror("flood_peer: listen");
            return 1;
        }
        printf("tcp %u\n", ntohs(a.sin_port));
        fflush(stdout);
        fd = accept(ls, NULL, NULL);
        close(ls);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else {
        int slave = -1;
        char path[128];
        if (openpty(&fd, &slave, path, NULL, NULL) != 0) {
            perror("flood_peer: openpty");
            return 1;
        }
        struct termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        printf("pty %s\n", path);
        fflush(stdout);
        /* The slave stays open here as well, so that the line survives the client's reopen. */
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    uint8_t in[4096];
    size_t have = 0;
    int flooding = 0;
    uint32_t seq = 0;
    size_t blockAt = 0;
    double paceStart = 0;
    double paceSent = 0;
    const double bytesPerS = 115200.0 / 11.0;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        /* Flooding waits for room; paced, for the next frame's time. */
        struct timespec wait = {1, 0};
        if (flooding && !lineRate) {
            p.events |= POLLOUT;
        }
        if (flooding && lineRate) {
            const double due = paceStart + (paceSent + (double)g_frameSize) / bytesPerS - NowS();
            const double s = due > 0 ? due : 0;
            wait.tv_sec = (time_t)s;
            wait.tv_nsec = (long)((s - (double)wait.tv_sec) * 1e9);
        }
        if (ppoll(&p, 1, &wait, NULL) < 0 && errno != EINTR) {
            return 1;
        }
        if (p.revents & POLLIN) {
            const ssize_t n = read(fd, in + have, sizeof in - have);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
                return 0;
            }
            if (n > 0) {
                have += (size_t)n;
            }
            /* Requests: every whole frame in the input, anything else is skipped. */
            size_t at = 0;
            while (at < have) {
                if (in[at] != 0xBD) {
                    ++at;
                    continue;
                }
                if (have - at < 5 || have - at < (size_t)in[at + 3] + 5) {
                    break;
                }
                const uint16_t command = (uint16_t)((in[at + 1] << 8) | in[at + 2]);
                const size_t size = (size_t)in[at + 3] + 5;
                uint8_t out[16];
                if (command == 0x005C) {
                    flooding = 1;
                    paceStart = NowS();
                    paceSent = 0;
                } else if (command == 0x005D) {
                    flooding = 0;
                    WriteAll(fd, out, Reply(out, 0x005D, 0x00, NULL, 0));
                } else if (command == 0x0002) {
                    const uint8_t word[2] = {0x12, 0x34};
                    WriteAll(fd, out, Reply(out, 0x0002, 0x00, word, 2));
                }
                at += size;
            }
            memmove(in, in + at, have - at);
            have -= at;
        } else if ((p.revents & (POLLHUP | POLLERR)) && tcp) {
            return 0;
        }
        if (flooding && lineRate) {
            /* Whole frames as the line's pace allows, each with the next sequence number and its
             * send time. A full line holds the frame back until it takes it: that wait counts in
             * the frame's latency, and the later frames' lag behind the schedule shows it. */
            const double allowed = (NowS() - paceStart) * bytesPerS - paceSent;
            for (double left = allowed; left >= (double)g_frameSize; left -= (double)g_frameSize) {
                uint8_t f[kMaxFrame];
                Report(f, uiiBytes, seq++);
                StampSendTime(f, uiiBytes);
                if (WriteAll(fd, f, g_frameSize) != 0) {
                    return 0;
                }
                paceSent += (double)g_frameSize;
            }
        } else if (flooding && (p.revents & POLLOUT)) {
            const ssize_t w = write(fd, g_block + blockAt, g_blockSize - blockAt);
            if (w > 0) {
                blockAt = (blockAt + (size_t)w) % g_blockSize;
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return 0;
            }
        }
    }
}
