/* The C side of the .NET inventory benchmark: Pelta_ISO_GetTagUii in a loop through libpelta.so
 * against the flood peer, for the given seconds; prints "c REPORTS SECONDS".
 *
 *   pelta_dotnet_bench_collector PORT SECONDS */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "pelta.h"

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: pelta_dotnet_bench_collector PORT SECONDS\n");
        return 2;
    }
    int32_t h = -1;
    int32_t rc = Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", (uint16_t)atoi(argv[1]), 2000);
    if (rc != RC_OK) {
        fprintf(stderr, "collector: open: %s\n", Pelta_ResultText(rc));
        return 1;
    }
    const double seconds = atof(argv[2]);
    rc = Pelta_ISO_InventoryContinue(h, 0, 0);
    long reports = 0;
    const double start = Now();
    double took = 0;
    TagUiiRecord rec;
    while (rc == RC_OK) {
        int32_t got = Pelta_ISO_GetTagUii(h, &rec, 200);
        if (got == RC_OK) {
            ++reports;
        } else if (got != RC_TIMEOUT) {
            rc = got;
        }
        /* The clock is read every 1024 reports, as the C# side does. */
        if ((reports & 1023) == 0 && (took = Now() - start) >= seconds) {
            break;
        }
    }
    took = Now() - start;
    Pelta_ISO_InventoryStop(h, 2000);
    Pelta_GRL_CloseDevice(h);
    if (rc != RC_OK) {
        fprintf(stderr, "collector: %s\n", Pelta_ResultText(rc));
        return 1;
    }
    printf("c %ld %.3f\n", reports, took);
    return 0;
}
