/*
 * multi_inventory: inventories several readers at once, one session and one thread for each.
 * Each thread runs a finite ISO/IEC 18000-63 inventory of ROUNDS rounds on its reader and collects
 * the reports in bursts with pelta_iso_get_tag_uiis(); at the end every reader's line gives its
 * reports and tags. Ctrl-C cancels the collectors at once with pelta_session_cancel().
 *
 *   multi_inventory [--rounds N] LINK...
 *   multi_inventory tcp://192.0.2.10 tcp://192.0.2.11:4001 serial:/dev/ttyUSB0
 */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelta/session.h"

#define MAX_READERS 64
#define MAX_TAGS 256
#define BURST 32

typedef struct Reader {
    const char* link;
    pelta_session* session;
    uint32_t rounds;
    unsigned long reports;
    unsigned tags;
    uint8_t seen[MAX_TAGS][12];
    int32_t result; /* how the inventory ended */
} Reader;

static Reader g_readers[MAX_READERS];
static int g_count;

/* pelta_session_cancel() may be called from a signal handler: each collector ends at once. */
static void on_sigint(int sig)
{
    int i;
    (void)sig;
    for (i = 0; i < g_count; ++i) {
        pelta_session_cancel(g_readers[i].session);
    }
}

/* Counts a tag by the first 12 bytes of its UII, once. */
static void count_tag(Reader* r, const TagUiiRecord* t)
{
    unsigned i;
    size_t n = t->uii_len < 12 ? t->uii_len : 12;
    uint8_t key[12] = {0};
    memcpy(key, t->uii, n);
    for (i = 0; i < r->tags; ++i) {
        if (memcmp(r->seen[i], key, sizeof key) == 0) {
            return;
        }
    }
    if (r->tags < MAX_TAGS) {
        memcpy(r->seen[r->tags++], key, sizeof key);
    }
}

static void* run_reader(void* arg)
{
    Reader* r = (Reader*)arg;
    TagUiiRecord burst[BURST];
    int32_t rc = pelta_iso_inventory_continue(r->session, 0, r->rounds);
    while (rc == RC_OK) {
        uint32_t n = 0;
        uint32_t i;
        rc = pelta_iso_get_tag_uiis(r->session, burst, BURST, &n, 5000);
        for (i = 0; i < n; ++i) {
            count_tag(r, &burst[i]);
        }
        r->reports += n;
    }
    r->result = rc;
    return NULL;
}

int main(int argc, char** argv)
{
    pthread_t threads[MAX_READERS];
    uint32_t rounds = 10;
    int failures = 0;
    int i;

    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = (uint32_t)strtoul(argv[++i], NULL, 10);
        } else if (g_count < MAX_READERS) {
            g_readers[g_count++].link = argv[i];
        } else {
            fprintf(stderr, "multi_inventory: at most %d readers\n", MAX_READERS);
            return 2;
        }
    }
    if (g_count == 0 || rounds == 0) {
        fprintf(stderr, "usage: multi_inventory [--rounds N] LINK...  (tcp://HOST[:PORT], serial:DEVICE)\n");
        return 2;
    }
    /* Every session opens before any inventory starts: a reader that cannot be reached is named. */
    for (i = 0; i < g_count; ++i) {
        Reader* r = &g_readers[i];
        int32_t rc = pelta_session_open(r->link, NULL, &r->session);
        if (rc != RC_OK) {
            fprintf(stderr, "reader %d %s: cannot open: %s\n", i + 1, r->link, pelta_result_text(rc));
            for (--i; i >= 0; --i) {
                pelta_session_close(g_readers[i].session);
            }
            return 1;
        }
        r->rounds = rounds;
    }
    signal(SIGINT, on_sigint);
    for (i = 0; i < g_count; ++i) {
        pthread_create(&threads[i], NULL, run_reader, &g_readers[i]);
    }
    for (i = 0; i < g_count; ++i) {
        Reader* r = &g_readers[i];
        pthread_join(threads[i], NULL);
        /* A finite inventory ends with the reader's status 0x22, "all rounds run". */
        if (r->result == RC_DEVICE_STATUS_22) {
            printf("reader %d %s: %lu reports, %u tags\n", i + 1, r->link, r->reports, r->tags);
        } else {
            ++failures;
            printf("reader %d %s: stopped after %lu reports, %u tags: %s\n", i + 1, r->link, r->reports, r->tags,
                   pelta_result_text(r->result));
            (void)pelta_iso_inventory_stop(r->session, 1000);
        }
        pelta_session_close(r->session);
    }
    return failures == 0 ? 0 : 1;
}
