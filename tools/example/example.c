/*
 * pelta-example: opens a reader on a serial port or a TCP address and prints its identity and
 * status word.
 *
 *   pelta-example COM3
 *   pelta-example 127.0.0.1:4001
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelta.h"

/* Connects to one reader, prints its identity blocks and status word, and turns a failed call into
   a message and an exit code. main splits its argument at the last colon into address and TCP
   port; without a colon the whole text goes to the serial open call. Once a handle is open, each
   way out closes it, before any failure is reported. The exit code is 0 for success or help, 1 for
   a failed reader call and 2 for bad usage. */
static void usage(void)
{
    fprintf(stderr,
            "usage: pelta-example PORT | ADDRESS:PORT\n"
            "  PORT          a serial port such as COM3 (on Linux set PELTA_COM3=/dev/ttyUSB0)\n"
            "  ADDRESS:PORT  a reader on TCP, such as 127.0.0.1:4001\n");
}

/* Returns 1 so that main can report and leave in one statement. A code without a hint of its own
   still prints its name and number. */
static int fail(const char* what, int32_t rc)
{
    fprintf(stderr, "pelta-example: %s failed: %s (%d)\n", what, Pelta_ResultName(rc), (int)rc);
    if (rc == RC_TIMEOUT) {
        fprintf(stderr, "  the reader did not answer in time: check that it is powered, the cable or\n"
                        "  address, and that no other program holds the link\n");
    } else if (rc == RC_INVALID_HANDLE) {
        fprintf(stderr, "  a serial port is named COM followed by a non-zero number, such as COM3\n");
    } else if (rc == RC_OPEN_FAILED) {
        fprintf(stderr, "  the port could not be opened: check the device mapping and that no other\n"
                        "  program holds it\n");
    }
    return 1;
}

/* Prints a block of identity text, stopping at the first NUL and showing other bytes as dots. */
static void print_text(const char* label, const uint8_t* p, size_t n)
{
    size_t i;
    printf("%-10s ", label);
    for (i = 0; i < n && p[i] != 0; ++i) {
        /* p[i] is unsigned, which keeps it in the range isprint accepts; a plain char could be
           negative here. */
        putchar(isprint(p[i]) ? p[i] : '.');
    }
    putchar('\n');
}

int main(int argc, char** argv)
{
    int32_t handle = -1;
    int32_t rc;
    ReaderInfo info;
    uint16_t status = 0;
    const char* target;
    const char* colon;

    /* The count is tested first, so argv[1] is not read when the argument is missing. */
    if (argc != 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        usage();
        return argc == 2 ? 0 : 2;
    }
    target = argv[1];
    colon = strrchr(target, ':');
    if (colon != NULL) {
        char address[64];
        char* end = NULL;
        long port = strtol(colon + 1, &end, 10);
        size_t len = (size_t)(colon - target);
        /* An empty port parses as 0 and is caught by the lower bound, while 4001x leaves *end on
           the x. At most 63 address characters fit, which leaves one byte for the NUL. */
        if (len == 0 || len >= sizeof address || *end != '\0' || port < 1 || port > 65535) {
            fprintf(stderr, "pelta-example: '%s' is not ADDRESS:PORT\n", target);
            return 2;
        }
        memcpy(address, target, len);
        address[len] = '\0';
        rc = Pelta_GRL_OpenNetConnection(&handle, address, (uint16_t)port, 3000);
        if (rc != RC_OK) {
            return fail("connect", rc);
        }
    } else {
        rc = Pelta_GRL_OpenDevice(&handle, target);
        if (rc != RC_OK) {
            return fail("open", rc);
        }
    }

    /* Fields the call leaves untouched then print as empty text, because print_text stops at the
       first NUL. */
    memset(&info, 0, sizeof info);
    rc = Pelta_GRL_GetInfo(handle, &info);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return fail("identity", rc);
    }
    print_text("identity", info.block_a, sizeof info.block_a);
    /* The empty label still pads to ten columns, so this block lines up under the first. */
    print_text("", info.block_b, sizeof info.block_b);
    print_text("", info.tail, sizeof info.tail);

    rc = Pelta_GRL_GetDeviceSta(handle, &status);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return fail("status", rc);
    }
    printf("%-10s 0x%04X\n", "status", (unsigned)status);
    Pelta_GRL_CloseDevice(handle);
    return 0;
}
