/*
 * A C99 program on the installed session library: opens a session on tcp://ADDRESS:PORT, reads
 * the reader's identity, collects an ISO inventory in bursts until the tag with the expected UII
 * is seen, stops it, and reads the tag's UII back from its EPC memory (words 2 on).
 *
 *   consumer_session ADDRESS PORT UII_HEX
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelta/session.h"

static int failed(const char* what, int32_t rc)
{
    fprintf(stderr, "consumer_session: %s: %s (%d)\n", what, pelta_result_text(rc), (int)rc);
    return 1;
}

static void to_hex(const uint8_t* p, size_t n, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    size_t i;
    for (i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    out[2 * n] = '\0';
}

int main(int argc, char** argv)
{
    static const uint8_t password[4] = {0, 0, 0, 0};
    pelta_session* s = NULL;
    char link[300];
    int32_t rc;
    ReaderInfo info;
    TagUiiRecord tags[8];
    TagRespRecord resp;
    uint8_t words = 0;
    uint8_t data[246];
    char hex[2 * 246 + 1];
    int seen = 0;
    int i;
    uint32_t j;

    if (argc != 4) {
        fprintf(stderr, "usage: consumer_session ADDRESS PORT UII_HEX\n");
        return 2;
    }
    printf("pelta %s (%d)\n", PELTA_VERSION_STRING, PELTA_VERSION_NUMBER);
    snprintf(link, sizeof link, "tcp://%s:%s", argv[1], argv[2]);
    rc = pelta_session_open(link, NULL, &s);
    if (rc != RC_OK) {
        return failed("open", rc);
    }
    rc = pelta_grl_get_info(s, &info);
    if (rc != RC_OK) {
        return failed("identity", rc);
    }
    printf("identity %.*s\n", (int)sizeof info.block_a, (const char*)info.block_a);

    rc = pelta_iso_inventory_continue(s, 0, 0);
    if (rc != RC_OK) {
        return failed("inventory start", rc);
    }
    for (i = 0; i < 20 && !seen; ++i) {
        uint32_t count = 0;
        rc = pelta_iso_get_tag_uiis(s, tags, 8, &count, 500);
        if (rc != RC_OK && rc != RC_TIMEOUT) {
            return failed("inventory report", rc);
        }
        for (j = 0; j < count; ++j) {
            to_hex(tags[j].uii, tags[j].uii_len, hex);
            seen = seen || strcmp(hex, argv[3]) == 0;
        }
    }
    rc = pelta_iso_inventory_stop(s, 2000);
    if (rc != RC_OK) {
        return failed("inventory stop", rc);
    }
    if (!seen) {
        fprintf(stderr, "consumer_session: the inventory did not see %s\n", argv[3]);
        return 1;
    }
    printf("inventory saw %s\n", argv[3]);

    rc = pelta_iso_read_tag(s, 0, password, 1, 2, (uint8_t)(strlen(argv[3]) / 4));
    if (rc != RC_OK) {
        return failed("read start", rc);
    }
    rc = pelta_iso_get_read_tag_resp(s, &resp, &words, data, 2000);
    if (rc != RC_OK) {
        return failed("read", rc);
    }
    to_hex(data, 2u * words, hex);
    printf("read %s\n", hex);
    pelta_session_close(s);
    if (strcmp(hex, argv[3]) != 0) {
        fprintf(stderr, "consumer_session: the tag's EPC memory holds %s, not its UII\n", hex);
        return 1;
    }
    return 0;
}
