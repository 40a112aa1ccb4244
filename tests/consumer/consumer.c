/*
 * A C99 program on the installed library: connects to a reader on TCP, reads its identity, runs
 * an ISO inventory until the tag with the expected UII is seen, stops it, and reads the tag's
 * UII back from its EPC memory (words 2 on).
 *
 *   consumer_c99 ADDRESS PORT UII_HEX
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelta.h"

static int failed(const char* what, int32_t rc)
{
    fprintf(stderr, "consumer_c99: %s: %s (%d)\n", what, Pelta_ResultName(rc), (int)rc);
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
    int32_t handle = -1;
    int32_t rc;
    ReaderInfo info;
    TagUiiRecord tag;
    TagRespRecord resp;
    uint8_t words = 0;
    uint8_t data[246];
    char hex[2 * 246 + 1];
    int seen = 0;
    int i;

    if (argc != 4) {
        fprintf(stderr, "usage: consumer_c99 ADDRESS PORT UII_HEX\n");
        return 2;
    }
    printf("pelta %s (%d)\n", PELTA_VERSION_STRING, PELTA_VERSION_NUMBER);
    rc = Pelta_GRL_OpenNetConnection(&handle, argv[1], (uint16_t)atoi(argv[2]), 3000);
    if (rc != RC_OK) {
        return failed("connect", rc);
    }
    rc = Pelta_GRL_GetInfo(handle, &info);
    if (rc != RC_OK) {
        return failed("identity", rc);
    }
    /* The precision stops the print at the end of the block when no NUL comes first. */
    printf("identity %.*s\n", (int)sizeof info.block_a, (const char*)info.block_a);

    rc = Pelta_ISO_InventoryContinue(handle, 0, 0);
    if (rc != RC_OK) {
        return failed("inventory start", rc);
    }
    for (i = 0; i < 20 && !seen; ++i) {
        rc = Pelta_ISO_GetTagUii(handle, &tag, 500);
        if (rc == RC_OK) {
            to_hex(tag.uii, tag.uii_len, hex);
            seen = strcmp(hex, argv[3]) == 0;
        } else if (rc != RC_TIMEOUT) {
            return failed("inventory report", rc);
        }
    }
    rc = Pelta_ISO_InventoryStop(handle, 2000);
    if (rc != RC_OK) {
        return failed("inventory stop", rc);
    }
    if (!seen) {
        fprintf(stderr, "consumer_c99: the inventory did not see %s\n", argv[3]);
        return 1;
    }
    printf("inventory saw %s\n", argv[3]);

    rc = Pelta_ISO_ReadTag(handle, 0, password, 1, 2, (uint8_t)(strlen(argv[3]) / 4));
    if (rc != RC_OK) {
        return failed("read start", rc);
    }
    rc = Pelta_ISO_GetReadTagResp(handle, &resp, &words, data, 2000);
    if (rc != RC_OK) {
        return failed("read", rc);
    }
    to_hex(data, 2u * words, hex);
    printf("read %s\n", hex);
    Pelta_GRL_CloseDevice(handle);
    if (strcmp(hex, argv[3]) != 0) {
        fprintf(stderr, "consumer_c99: the tag's EPC memory holds %s, not its UII\n", hex);
        return 1;
    }
    return 0;
}
