/*
 * open_link: opens a reader on a serial port or over TCP and prints its identity and status word.
 * A failed open or call prints the result's name and what to check.
 *
 *   open_link tcp 127.0.0.1 4001
 *   open_link serial COM3
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "example_link.h"

/* Prints a block of identity text up to its first NUL, other bytes shown as dots. */
static void print_text(const char* label, const uint8_t* p, size_t n)
{
    size_t i;
    printf("%-9s ", label);
    for (i = 0; i < n && p[i] != 0; ++i) {
        putchar(isprint(p[i]) ? p[i] : '.');
    }
    putchar('\n');
}

int main(int argc, char** argv)
{
    int next = 1;
    int32_t handle = -1;
    int32_t rc;
    ReaderInfo info;
    uint16_t status = 0;

    if (argc < 2 || strcmp(argv[1], "--help") == 0) {
        fprintf(stderr, "usage: %s %s\n", argv[0], EXAMPLE_LINK_USAGE);
        return argc < 2 ? 2 : 0;
    }
    if (!example_open(argc, argv, &next, &handle)) {
        return 1;
    }

    /* The record has no length field: cleared first, the identity text ends at the first NUL. */
    memset(&info, 0, sizeof info);
    rc = Pelta_GRL_GetInfo(handle, &info);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "reading the identity", rc);
    }
    print_text("identity", info.block_a, sizeof info.block_a);
    print_text("", info.block_b, sizeof info.block_b);
    print_text("", info.tail, sizeof info.tail);

    rc = Pelta_GRL_GetDeviceSta(handle, &status);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "reading the status word", rc);
    }
    printf("%-9s 0x%04X\n", "status", (unsigned)status);
    Pelta_GRL_CloseDevice(handle);
    return 0;
}
