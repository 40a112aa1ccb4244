/*
 * device_log: sets the length of the reader's log, reads it out frame by frame and prints it in
 * hex, 16 bytes a line.
 *
 *   device_log tcp 127.0.0.1 4001 [LENGTH]
 */
#include <stdio.h>
#include <stdlib.h>

#include "example_link.h"

int main(int argc, char** argv)
{
    int next = 1;
    int32_t handle = -1;
    int32_t rc;
    long length = 200;
    unsigned long total = 0;
    unsigned frames = 0;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s [LENGTH]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next < argc) {
        length = strtol(argv[next], NULL, 10);
        if (length < 1 || length > 65535) {
            fprintf(stderr, "%s: the log length is 1 to 65535\n", argv[0]);
            Pelta_GRL_CloseDevice(handle);
            return 2;
        }
    }
    rc = Pelta_TEST_SetLogLen(handle, (uint16_t)length);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "setting the log length", rc);
    }
    rc = Pelta_TEST_ReadLog(handle);
    if (rc != RC_OK) {
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "starting the read-out", rc);
    }
    /* The library does not know how many frames a read-out has: read until the log is complete,
     * or until no frame comes within a second. */
    while (total < (unsigned long)length) {
        uint8_t count = 0;
        uint8_t bytes[255];
        unsigned i;
        rc = Pelta_TEST_GetReadLogResp(handle, &count, bytes, 1000);
        if (rc == RC_TIMEOUT) {
            break;
        }
        if (rc != RC_OK) {
            Pelta_GRL_CloseDevice(handle);
            return example_fail(argv[0], "reading a log frame", rc);
        }
        ++frames;
        for (i = 0; i < count; ++i, ++total) {
            printf("%s%02X", total % 16 == 0 ? (total == 0 ? "" : "\n") : " ", (unsigned)bytes[i]);
        }
    }
    printf("%slog: %lu of %ld bytes in %u frames\n", total == 0 ? "" : "\n", total, length, frames);
    Pelta_GRL_CloseDevice(handle);
    return total == (unsigned long)length ? 0 : 1;
}
