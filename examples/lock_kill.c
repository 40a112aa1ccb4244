/*
 * lock_kill: singles out one ISO/IEC 18000-63 tag, gives it a kill and an access password, locks
 * its user bank (a write then needs the access password), and kills it: the tag answers no more.
 *
 *   lock_kill tcp 127.0.0.1 4001 [--uii HEX]
 *
 * The two lock bytes are the reader firmware's: on this reader the first names the area (0 kill
 * password, 1 access password, 2 UII bank, 3 TID bank, 4 user bank), the second the action (0
 * unlock, 1 lock, 2 permalock).
 */
#include <stdio.h>
#include <string.h>

#include "example_link.h"
#include "example_tags.h"

#define LOCK_AREA_USER 4
#define LOCK_ACTION_LOCK 1

/* Prints how a step ended; returns 1 when it ended as expected. */
static int report(const char* step, int32_t rc, int32_t expected)
{
    printf("%-36s %s%s%s\n", step, Pelta_ResultName(rc), rc == RC_OK ? "" : ": ", rc == RC_OK ? "" : Pelta_ResultText(rc));
    return rc == expected;
}

int main(int argc, char** argv)
{
    int next = 1;
    int ok = 1;
    int32_t handle = -1;
    int32_t rc;
    const char* uii = NULL;
    TagRespRecord tag;
    static const uint8_t zero[4] = {0, 0, 0, 0};
    /* Kill password (reserved words 0-1), then access password (words 2-3). */
    static const uint8_t passwords[8] = {0x0B, 0xAD, 0xF0, 0x0D, 0x12, 0x34, 0x56, 0x78};
    const uint8_t* kill = passwords;
    const uint8_t* access = passwords + 4;
    static const uint8_t words[2] = {0x5A, 0x5A};
    uint8_t back[2];

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s [--uii HEX]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next + 1 < argc && strcmp(argv[next], "--uii") == 0) {
        uii = argv[next + 1];
    }
    if (!example_select_tag(argv[0], handle, uii)) {
        Pelta_GRL_CloseDevice(handle);
        return 1;
    }

    rc = example_write(handle, zero, BANK_RESERVED, 0, 4, passwords);
    ok &= report("set kill and access passwords:", rc, RC_OK);

    rc = Pelta_ISO_LockTag(handle, access, LOCK_AREA_USER, LOCK_ACTION_LOCK);
    if (rc == RC_OK) {
        rc = Pelta_ISO_GetTagResp(handle, PELTA_CMD_ISO_LOCK, &tag, ACCESS_LIMIT_MS);
    }
    ok &= report("lock the user bank:", rc, RC_OK);

    /* Locked: without the access password the write is refused, with it the write goes through. */
    rc = example_write(handle, zero, BANK_USER, 0, 1, words);
    ok &= report("write user word 0 without password:", rc, RC_DEVICE_STATUS_16);
    rc = example_write(handle, access, BANK_USER, 0, 1, words);
    ok &= report("write user word 0 with password:", rc, RC_OK);
    rc = example_read(handle, zero, BANK_USER, 0, 1, back);
    ok &= report("read user word 0 (reading is open):", rc, RC_OK);

    rc = Pelta_ISO_KillTag(handle, access);
    if (rc == RC_OK) {
        rc = Pelta_ISO_GetTagResp(handle, PELTA_CMD_ISO_KILL, &tag, ACCESS_LIMIT_MS);
    }
    ok &= report("kill with the access password:", rc, RC_DEVICE_STATUS_14);
    rc = Pelta_ISO_KillTag(handle, kill);
    if (rc == RC_OK) {
        rc = Pelta_ISO_GetTagResp(handle, PELTA_CMD_ISO_KILL, &tag, ACCESS_LIMIT_MS);
    }
    ok &= report("kill with the kill password:", rc, RC_OK);

    /* A killed tag never answers again: the selected tag is gone. */
    rc = example_read(handle, access, BANK_USER, 0, 1, back);
    ok &= report("read after the kill:", rc, RC_DEVICE_STATUS_12);

    Pelta_GRL_CloseDevice(handle);
    printf("%s\n", ok ? "every step ended as expected" : "some step did not end as expected");
    return ok ? 0 : 1;
}
