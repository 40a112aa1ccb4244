/* The Windows DLL's TCP collector, for a run under Wine against bench/flood_peer:
 *   wine_collector.exe PORT [SECONDS]
 * connects through Pelta_GRL_OpenNetConnection, starts a continuous inventory and collects tag
 * reports with Pelta_ISO_GetTagUii for the given time, then prints the rate and how it compares
 * with what a serial line at 115200 baud 8N2 can carry of the same reports. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "pelta.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: wine_collector PORT [SECONDS]\n");
        return 2;
    }
    const uint16_t port = (uint16_t)atoi(argv[1]);
    const double seconds = argc > 2 ? atof(argv[2]) : 2.0;
    int32_t h = -1;
    int32_t rc = Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", port, 2000);
    if (rc != RC_OK || (rc = Pelta_ISO_InventoryContinue(h, 0x01, 0)) != RC_OK) {
        fprintf(stderr, "wine_collector: %s\n", Pelta_ResultName(rc));
        return 1;
    }
    LARGE_INTEGER frequency, t0, t1;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    unsigned long reports = 0;
    unsigned frameBytes = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 256; ++i) {
            TagUiiRecord rec;
            rc = Pelta_ISO_GetTagUii(h, &rec, 2000);
            if (rc != RC_OK) {
                fprintf(stderr, "wine_collector: %s\n", Pelta_ResultName(rc));
                return 1;
            }
            frameBytes = rec.uii_len + 17u;
            ++reports;
        }
        QueryPerformanceCounter(&t1);
        elapsed = (double)(t1.QuadPart - t0.QuadPart) / (double)frequency.QuadPart;
    } while (elapsed < seconds);
    const double rate = (double)reports / elapsed;
    const double line = 115200.0 / 11.0 / frameBytes;
    printf("DLL TCP collector under Wine: %.0f reports/s, %.1f x the serial line's %.1f reports/s\n", rate,
           rate / line, line);
    (void)Pelta_ISO_InventoryStop(h, 5000);
    Pelta_GRL_CloseDevice(h);
    return 0;
}
