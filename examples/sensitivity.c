/*
 * sensitivity: runs the reader's sensitivity test, captures its output into a file, and prints
 * the size of the capture and its first bytes.
 *
 *   sensitivity tcp 127.0.0.1 4001 FILE [SELECTOR [VALUE]]
 *
 * The file is opened without truncation: a capture shorter than the file's old content leaves
 * that content's tail behind, so the example removes the file first.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_link.h"

/* The capture takes a UTF-16 name; this example accepts ASCII names only. */
#define MAX_NAME 512

int main(int argc, char** argv)
{
    int next = 1;
    int32_t handle = -1;
    int32_t rc;
    const char* path;
    pelta_char16_t name[MAX_NAME];
    unsigned long selector = 0;
    unsigned long value = 0;
    size_t i;
    FILE* file;
    uint8_t head[16];
    size_t got;
    long size;

    if (!example_open(argc, argv, &next, &handle)) {
        fprintf(stderr, "usage: %s %s FILE [SELECTOR [VALUE]]\n", argv[0], EXAMPLE_LINK_USAGE);
        return 1;
    }
    if (next >= argc) {
        fprintf(stderr, "%s: name the capture file\n", argv[0]);
        Pelta_GRL_CloseDevice(handle);
        return 2;
    }
    path = argv[next++];
    if (next < argc) {
        selector = strtoul(argv[next++], NULL, 0);
    }
    if (next < argc) {
        value = strtoul(argv[next++], NULL, 0);
    }
    for (i = 0; path[i] != '\0'; ++i) {
        if (i + 1 == MAX_NAME || (unsigned char)path[i] > 0x7F) {
            fprintf(stderr, "%s: the file name must be ASCII and shorter than %d\n", argv[0], MAX_NAME);
            Pelta_GRL_CloseDevice(handle);
            return 2;
        }
        name[i] = (pelta_char16_t)path[i];
    }
    name[i] = 0;
    remove(path);

    /* 2000 ms for each reply frame; the reader sends frames until one says it is the last. */
    rc = Pelta_TEST_TestSensitivity(handle, (uint8_t)selector, (uint32_t)value, 2000, name);
    Pelta_GRL_CloseDevice(handle);
    if (rc != RC_OK) {
        example_fail(argv[0], "the sensitivity capture", rc);
        /* The library reports a capture file it cannot open as RC_INVALID_PARAM: say which. */
        errno = 0;
        file = rc == RC_INVALID_PARAM ? fopen(path, "wb") : NULL;
        if (file != NULL) {
            fclose(file);
            remove(path);
        } else if (errno != 0) {
            fprintf(stderr, "%s: %s cannot be written: %s\n", argv[0], path, strerror(errno));
        }
        return 1;
    }
    file = fopen(path, "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fprintf(stderr, "%s: cannot read back %s\n", argv[0], path);
        return 1;
    }
    got = fread(head, 1, sizeof head, file);
    fclose(file);
    printf("captured %ld bytes into %s, first bytes: ", size, path);
    example_print_hex(head, (unsigned)got);
    putchar('\n');
    return 0;
}
