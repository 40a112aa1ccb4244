/*
 * tag_access: singles out one ISO/IEC 18000-63 tag with the select parameters, gives it an access
 * password if it has none, then writes four words of its user bank and reads them back with that
 * password. A read with a wrong password shows the reader's refusal.
 *
 *   tag_access tcp 127.0.0.1 4001 [--uii HEX] [--password HEX8]
 */
#include <stdio.h>
#include <string.h>

#include "example_link.h"
#include "example_tags.h"

int main(int argc, char** argv)
{
    int next = 1;
    int32_t handle = -1;
    int32_t rc;
    const char* uii = NULL;
    /* Passwords travel as their bytes lie in memory: 12345678 is 0x12, 0x34, 0x56, 0x78. */
    uint8_t password[4] = {0x12, 0x34, 0x56, 0x78};
    static const uint8_t zero[4] = {0, 0, 0, 0};
    static const uint8_t wrong[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    static const uint8_t words[8] = {0xCA, 0xFE, 0x00, 0x01, 0xCA, 0xFE, 0x00, 0x02};
    uint8_t current[4];
    uint8_t back[8];
    int same;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s [--uii HEX] [--password HEX8]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    for (; next + 1 < argc; next += 2) {
        if (strcmp(argv[next], "--uii") == 0) {
            uii = argv[next + 1];
        } else if (strcmp(argv[next], "--password") == 0 && example_parse_hex(argv[next + 1], password, 4) == 4) {
            continue;
        } else {
            fprintf(stderr, "%s: unknown or bad argument '%s'\n", argv[0], argv[next]);
            Pelta_GRL_CloseDevice(handle);
            return 2;
        }
    }
    if (!example_select_tag(argv[0], handle, uii)) {
        Pelta_GRL_CloseDevice(handle);
        return 1;
    }

    /* The access password is words 2 and 3 of the reserved bank; an open bank reads without one. */
    rc = example_read(handle, zero, BANK_RESERVED, 2, 2, current);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "reading the access password", rc);
    }
    if (memcmp(current, zero, 4) == 0) {
        rc = example_write(handle, zero, BANK_RESERVED, 2, 2, password);
        if (rc != RC_OK) {
            Pelta_GRL_CloseDevice(handle);
            return example_fail(argv[0], "setting the access password", rc);
        }
        printf("access password set to ");
    } else if (memcmp(current, password, 4) == 0) {
        printf("access password already ");
    } else {
        fprintf(stderr, "%s: the tag has another access password; pass it with --password\n", argv[0]);
        Pelta_GRL_CloseDevice(handle);
        return 1;
    }
    example_print_hex(password, 4);
    putchar('\n');

    rc = example_write(handle, password, BANK_USER, 0, 4, words);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "writing the user bank", rc);
    }
    printf("wrote user words 0-3: ");
    example_print_hex(words, sizeof words);
    putchar('\n');

    rc = example_read(handle, password, BANK_USER, 0, 4, back);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "reading the user bank", rc);
    }
    printf("read user words 0-3:  ");
    example_print_hex(back, sizeof back);
    same = memcmp(back, words, sizeof words) == 0;
    printf("%s\n", same ? " (as written)" : " (DIFFERENT)");

    /* A password that is not the tag's fails the access, even for an open bank. */
    rc = example_read(handle, wrong, BANK_USER, 0, 4, back);
    printf("read with password DEADBEEF: %s: %s\n", Pelta_ResultName(rc), Pelta_ResultText(rc));

    Pelta_GRL_CloseDevice(handle);
    return same ? 0 : 1;
}
