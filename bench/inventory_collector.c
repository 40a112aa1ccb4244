/* The C collector that the console's inventory is measured against: the library's own loop over
 * Pelta_ISO_GetTagUii on loopback TCP for a number of seconds, counting the reports and printing
 * nothing per report.
 *
 *   pelta_inventory_collector PORT SECONDS     prints "reports N seconds S"
 */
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
    int32_t h = -1;
    unsigned long long reports = 0;
    double begin, took;
    TagUiiRecord rec;
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT SECONDS\n", argv[0]);
        return 2;
    }
    if (Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", (uint16_t)atoi(argv[1]), 3000) != RC_OK ||
        Pelta_ISO_InventoryContinue(h, 0, 0) != RC_OK) {
        fprintf(stderr, "%s: the flood peer did not answer\n", argv[0]);
        return 1;
    }
    begin = Now();
    do {
        for (int i = 0; i < 4096; ++i) {
            if (Pelta_ISO_GetTagUii(h, &rec, 200) == RC_OK) {
                ++reports;
            }
        }
        took = Now() - begin;
    } while (took < atof(argv[2]));
    Pelta_ISO_InventoryStop(h, 2000);
    Pelta_GRL_CloseDevice(h);
    printf("reports %llu seconds %.3f\n", reports, took);
    return 0;
}
