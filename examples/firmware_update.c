/*
 * firmware_update: sends a firmware file to the reader, block by block, with progress, and waits
 * for the reader's final report.
 *
 *   firmware_update tcp 127.0.0.1 4001 FILE [--format xmodem-1k | raw | raw:N]
 *
 * The sequence this reader follows:
 *   1. framed step 0x01 with the number of blocks (16 bits, high byte first): the update begins;
 *   2. raw step 0xC0: the reader asks for the transfer with 'C';
 *   3. raw step 0xC1 for every block; the library sends a block again after each NAK. The block
 *      format is the reader firmware's. By default XMODEM-1K: a 1029-byte packet of STX, the
 *      block number (from 1, modulo 256), its complement, 1024 data bytes (the last packet padded
 *      with 0x1A) and the CRC-16/XMODEM of the data, high byte first. With --format raw:N, blocks
 *      of N bytes (128 for plain raw), the last one padded with 0xFF;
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
#define XMODEM_DATA 1024
#define XMODEM_PACKET (3 + XMODEM_DATA + 2)
#define STX 0x02
#define XMODEM_PAD 0x1A
#define RAW_PAD 0xFF
#define MAX_RAW 4096

/* CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first. */
static uint16_t crc16_xmodem(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    size_t i;
    int b;
    for (i = 0; i < n; ++i) {
        crc = (uint16_t)(crc ^ (p[i] << 8));
        for (b = 0; b < 8; ++b) {
            crc = (uint16_t)((crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1));
        }
    }
    return crc;
}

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
    int xmodem = 1;
    long block_size = XMODEM_DATA; /* data bytes a block */
    size_t wire;
    FILE* file;
    long size;
    unsigned blocks;
    unsigned i;
    uint8_t begin[2];
    static uint8_t block[MAX_RAW > XMODEM_PACKET ? MAX_RAW : XMODEM_PACKET];
    uint8_t code = 0;
    uint8_t value = 0;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s FILE [--format xmodem-1k | raw | raw:N]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next >= argc) {
        fprintf(stderr, "%s: name the firmware file\n", argv[0]);
        Pelta_GRL_CloseDevice(handle);
        return 2;
    }
    path = argv[next++];
    if (next + 1 < argc && strcmp(argv[next], "--format") == 0) {
        const char* format = argv[next + 1];
        char* end = NULL;
        if (strcmp(format, "raw") == 0) {
            xmodem = 0;
            block_size = 128;
        } else if (strncmp(format, "raw:", 4) == 0) {
            xmodem = 0;
            block_size = strtol(format + 4, &end, 10);
            if (*end != '\0' || block_size < 1 || block_size > MAX_RAW) {
                block_size = 0;
            }
        } else if (strcmp(format, "xmodem-1k") != 0) {
            block_size = 0;
        }
        if (block_size == 0) {
            fprintf(stderr, "%s: the format is xmodem-1k, raw or raw:N with N from 1 to %d\n", argv[0], MAX_RAW);
            Pelta_GRL_CloseDevice(handle);
            return 2;
        }
    }
    wire = xmodem ? XMODEM_PACKET : (size_t)block_size;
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
    printf("firmware %s: %ld bytes in %u blocks, %s%ld\n", path, size, blocks, xmodem ? "xmodem-1k, " : "raw:",
           xmodem ? (long)wire : block_size);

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
        uint8_t* data = xmodem ? block + 3 : block;
        size_t got = fread(data, 1, (size_t)block_size, file);
        if (got < (size_t)block_size) {
            memset(data + got, xmodem ? XMODEM_PAD : RAW_PAD, (size_t)block_size - got);
        }
        if (xmodem) {
            uint16_t crc = crc16_xmodem(data, XMODEM_DATA);
            block[0] = STX;
            block[1] = (uint8_t)(i + 1);
            block[2] = (uint8_t)(0xFF - block[1]);
            block[3 + XMODEM_DATA] = (uint8_t)(crc >> 8);
            block[4 + XMODEM_DATA] = (uint8_t)crc;
        }
        /* One limit covers the block and every repetition after a NAK. */
        rc = Pelta_GRL_Update(handle, SUB_SEND_BLOCK, (uint16_t)wire, block, 5000);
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
