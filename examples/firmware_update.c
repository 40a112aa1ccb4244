/*
 * firmware_update: sends a firmware file to the reader, block by block, with progress, and waits
 * for the reader's final report.
 *
 *   firmware_update tcp 127.0.0.1 4001 FILE [--block BYTES]
 *
 * The sequence this reader follows:
 *   1. framed step 0x01 with the number of blocks (16 bits, high byte first): the update begins;
 *   2. raw step 0xC0: the reader asks for the transfer with 'C';
 *   3. raw step 0xC1 for every block, BYTES bytes each (the last one padded with 0xFF); the
 *      library sends a block again after each NAK;
 *   4. reports: 0x10 while the reader works, then 0x11 with the result (0 for success), each
 *      answered by Pelta_GRL_RecvUpdate.
 * A failure after step 1 is answered with framed step 0x02, which aborts the update.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_link.h"

#define SUB_BEGIN 0x01
#define SUB_ABORT 0x02
#define SUB_AWAIT_REQUEST 0xC0
#define SUB_SEND_BLOCK 0xC1
#define REPORT_PROGRESS 0x10
#define REPORT_RESULT 0x11
#define MAX_BLOCK 1024

static int abort_update(const char* name, int32_t handle, const char* what, int32_t rc)
{
    example_fail(name, what, rc);
    (void)Pelta_GRL_Update(handle, SUB_ABORT, 0, NULL, 2000);
    Pelta_GRL_CloseDevice(handle);
    return 1;
}

int main(int argc, char** argv)
{
    int next = 1;
    int32_t handle = -1;
    int32_t rc;
    const char* path;
    long block_size = 128;
    FILE* file;
    long size;
    unsigned blocks;
    unsigned i;
    uint8_t begin[2];
    uint8_t block[MAX_BLOCK];
    uint8_t code = 0;
    uint8_t value = 0;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s FILE [--block BYTES]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next >= argc) {
        fprintf(stderr, "%s: name the firmware file\n", argv[0]);
        Pelta_GRL_CloseDevice(handle);
        return 2;
    }
    path = argv[next++];
    if (next + 1 < argc && strcmp(argv[next], "--block") == 0) {
        block_size = strtol(argv[next + 1], NULL, 10);
    }
    if (block_size < 1 || block_size > MAX_BLOCK) {
        fprintf(stderr, "%s: a block is 1 to %d bytes\n", argv[0], MAX_BLOCK);
        Pelta_GRL_CloseDevice(handle);
        return 2;
    }
    errno = 0;
    file = fopen(path, "rb");
    /* A directory opens on POSIX systems; its first read is what fails. */
    if (file != NULL && getc(file) == EOF && ferror(file)) {
        fclose(file);
        file = NULL;
    }
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) <= 0 || fseek(file, 0, SEEK_SET) != 0) {
        fprintf(stderr, "%s: cannot read the firmware file %s: %s\n", argv[0], path,
                errno != 0 ? strerror(errno) : "it is empty");
        if (file != NULL) {
            fclose(file);
        }
        Pelta_GRL_CloseDevice(handle);
        return 1;
    }
    blocks = (unsigned)((size + block_size - 1) / block_size);
    if (blocks > 0xFFFF) {
        fprintf(stderr, "%s: %s needs more than 65535 blocks\n", argv[0], path);
        fclose(file);
        Pelta_GRL_CloseDevice(handle);
        return 1;
    }
    printf("firmware %s: %ld bytes in %u blocks of %ld\n", path, size, blocks, block_size);

    begin[0] = (uint8_t)(blocks >> 8);
    begin[1] = (uint8_t)blocks;
    rc = Pelta_GRL_Update(handle, SUB_BEGIN, sizeof begin, begin, 2000);
    if (rc != RC_OK) {
        /* A framed step's refusal is the reader's own status byte, a positive result. */
        fclose(file);
        Pelta_GRL_CloseDevice(handle);
        return example_fail(argv[0], "beginning the update", rc);
    }
    rc = Pelta_GRL_Update(handle, SUB_AWAIT_REQUEST, 0, NULL, 5000);
    if (rc != RC_OK) {
        fclose(file);
        return abort_update(argv[0], handle, "waiting for the transfer request", rc);
    }
    for (i = 0; i < blocks; ++i) {
        size_t got = fread(block, 1, (size_t)block_size, file);
        if (got < (size_t)block_size) {
            memset(block + got, 0xFF, (size_t)block_size - got);
        }
        /* One limit covers the block and every repetition after a NAK. */
        rc = Pelta_GRL_Update(handle, SUB_SEND_BLOCK, (uint16_t)block_size, block, 5000);
        if (rc != RC_OK) {
            fclose(file);
            return abort_update(argv[0], handle, "sending a block", rc);
        }
        printf("block %u/%u (%u%%)\n", i + 1, blocks, (i + 1) * 100 / blocks);
        fflush(stdout);
    }
    fclose(file);

    /* Reports until the result: every report is answered by the call itself. */
    do {
        rc = Pelta_GRL_RecvUpdate(handle, &code, &value, 10000);
        if (rc != RC_OK) {
            return abort_update(argv[0], handle, "waiting for the reader's report", rc);
        }
        if (code == REPORT_PROGRESS) {
            printf("reader: working\n");
        }
    } while (code != REPORT_RESULT);
    printf("reader: update %s (result %u)\n", value == 0 ? "complete" : "FAILED", (unsigned)value);
    Pelta_GRL_CloseDevice(handle);
    return value == 0 ? 0 : 1;
}
