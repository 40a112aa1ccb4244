/* The Windows DLL's TCP collector, for a run under Wine against bench/flood_peer:
 *   wine_collector.exe dll|bare PORT [SECONDS]
 * dll: connects through Pelta_GRL_OpenNetConnection, starts a continuous inventory and collects
 * tag reports with Pelta_ISO_GetTagUii for the given time. bare: the same reports through a bare
 * Winsock loop built in the same way, the baseline: one select, one recv of whatever is waiting
 * into 64 KiB, and a check of every whole frame in it (header, command, length, XOR), as the
 * native bare loop of engine_compare does. Prints "MODE REPORTS_PER_S". */
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "pelta.h"

static double Now(void)
{
    LARGE_INTEGER frequency, t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)frequency.QuadPart;
}

static int Dll(uint16_t port, double seconds, double* rate)
{
    int32_t h = -1;
    int32_t rc = Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", port, 2000);
    if (rc != RC_OK || (rc = Pelta_ISO_InventoryContinue(h, 0x01, 0)) != RC_OK) {
        fprintf(stderr, "wine_collector: %s\n", Pelta_ResultName(rc));
        return 1;
    }
    const double t0 = Now();
    unsigned long reports = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 256; ++i) {
            TagUiiRecord rec;
            rc = Pelta_ISO_GetTagUii(h, &rec, 2000);
            if (rc != RC_OK) {
                fprintf(stderr, "wine_collector: %s\n", Pelta_ResultName(rc));
                return 1;
            }
            ++reports;
        }
        elapsed = Now() - t0;
    } while (elapsed < seconds);
    *rate = (double)reports / elapsed;
    (void)Pelta_ISO_InventoryStop(h, 5000);
    Pelta_GRL_CloseDevice(h);
    return 0;
}

static int Bare(uint16_t port, double seconds, double* rate)
{
    static const unsigned char start[] = {0xBD, 0x00, 0x5C, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0xE4};
    static unsigned char buf[65536 + 512];
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) {
        return 1;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (s == INVALID_SOCKET || connect(s, (const struct sockaddr*)&peer, sizeof peer) != 0 ||
        send(s, (const char*)start, sizeof start, 0) != (int)sizeof start) {
        fprintf(stderr, "wine_collector: the bare loop cannot reach the peer\n");
        return 1;
    }
    size_t have = 0;
    unsigned long reports = 0;
    const double t0 = Now();
    double elapsed = 0;
    while ((elapsed = Now() - t0) < seconds) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        struct timeval wait = {1, 0};
        if (select(0, &readable, NULL, NULL, &wait) <= 0) {
            continue;
        }
        const int n = recv(s, (char*)buf + have, 65536, 0);
        if (n <= 0) {
            break;
        }
        have += (size_t)n;
        size_t at = 0;
        while (have - at >= 5) {
            if (buf[at] != 0xBD) {
                ++at;
                continue;
            }
            const size_t size = (size_t)buf[at + 3] + 5;
            if (have - at < size) {
                break;
            }
            unsigned char x = 0;
            for (size_t i = 0; i < size; ++i) {
                x = (unsigned char)(x ^ buf[at + i]);
            }
            if (x == 0 && buf[at + 1] == 0x00 && buf[at + 2] == 0x5C) {
                ++reports;
                at += size;
            } else {
                ++at;
            }
        }
        memmove(buf, buf + at, have - at);
        have -= at;
    }
    *rate = (double)reports / elapsed;
    closesocket(s);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3 || (strcmp(argv[1], "dll") != 0 && strcmp(argv[1], "bare") != 0)) {
        fprintf(stderr, "usage: wine_collector dll|bare PORT [SECONDS]\n");
        return 2;
    }
    const uint16_t port = (uint16_t)atoi(argv[2]);
    const double seconds = argc > 3 ? atof(argv[3]) : 2.0;
    double rate = 0;
    const int rc = strcmp(argv[1], "dll") == 0 ? Dll(port, seconds, &rate) : Bare(port, seconds, &rate);
    if (rc == 0) {
        printf("%s %.0f\n", argv[1], rate);
    }
    return rc;
}
