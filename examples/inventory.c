/*
 * inventory: runs a continuous ISO/IEC 18000-63 inventory (GB/T 29768 with --gb), prints each tag
 * once when it is first seen, and on Ctrl-C stops the inventory and prints every tag with the
 * number of times it was read.
 *
 *   inventory tcp 127.0.0.1 4001 [--gb]
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "example_link.h"

#define MAX_TAGS 256

typedef struct Seen {
    uint8_t uii_len;
    uint8_t uii[243];
    unsigned long reads;
} Seen;

static Seen g_tags[MAX_TAGS];
static unsigned g_count;

/* Set by the Ctrl-C handler; the loop checks it between two collector calls. */
static volatile sig_atomic_t g_stop;

static void on_sigint(int sig)
{
    (void)sig;
    g_stop = 1;
}

/* Counts one report; returns 1 when its UII is new. */
static int count_tag(const TagUiiRecord* r)
{
    unsigned i;
    for (i = 0; i < g_count; ++i) {
        if (g_tags[i].uii_len == r->uii_len && memcmp(g_tags[i].uii, r->uii, r->uii_len) == 0) {
            ++g_tags[i].reads;
            return 0;
        }
    }
    if (g_count == MAX_TAGS) {
        return 0;
    }
    g_tags[g_count].uii_len = r->uii_len;
    memcpy(g_tags[g_count].uii, r->uii, r->uii_len);
    g_tags[g_count].reads = 1;
    ++g_count;
    return 1;
}

int main(int argc, char** argv)
{
    int next = 1;
    int gb = 0;
    int32_t handle = -1;
    int32_t rc;
    int32_t failure = RC_OK;
    unsigned long reports = 0;
    unsigned i;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s [--gb]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next < argc && strcmp(argv[next], "--gb") == 0) {
        gb = 1;
    }

    signal(SIGINT, on_sigint);
    /* Option byte 0 and parameter 0: on this reader an inventory that runs until it is stopped. */
    rc = gb ? Pelta_GB_InventoryContinue(handle, 0, 0) : Pelta_ISO_InventoryContinue(handle, 0, 0);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "starting the inventory", rc);
    }
    printf("inventory running (%s); press Ctrl-C to stop\n", gb ? "GB/T 29768" : "ISO/IEC 18000-63");
    fflush(stdout);

    while (!g_stop) {
        TagUiiRecord record;
        /* A short limit keeps Ctrl-C prompt: RC_TIMEOUT only means no report came meanwhile. */
        rc = gb ? Pelta_GB_GetTagUii(handle, &record, 200) : Pelta_ISO_GetTagUii(handle, &record, 200);
        if (rc == RC_TIMEOUT) {
            continue;
        }
        if (rc != RC_OK) {
            /* A status-only frame (a finite inventory that ended, say) or a link fault. */
            failure = rc;
            break;
        }
        ++reports;
        if (count_tag(&record)) {
            printf("new tag %u: ", g_count);
            example_print_hex(record.uii, record.uii_len);
            putchar('\n');
            fflush(stdout);
        }
    }

    /* The stop's reply is found behind the reports that are still streaming in. */
    rc = gb ? Pelta_GB_InventoryStop(handle, 1000) : Pelta_ISO_InventoryStop(handle, 1000);
    if (rc != RC_OK) {
        example_fail(argv[0], "stopping the inventory", rc);
    }
    printf("%s: %u tags in %lu reports\n", g_stop ? "stopped" : "ended", g_count, reports);
    for (i = 0; i < g_count; ++i) {
        example_print_hex(g_tags[i].uii, g_tags[i].uii_len);
        printf("  %lu\n", g_tags[i].reads);
    }
    Pelta_GRL_CloseDevice(handle);
    if (failure != RC_OK) {
        return example_fail(argv[0], "collecting a tag report", failure);
    }
    return rc == RC_OK ? 0 : 1;
}
