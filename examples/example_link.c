#include "example_link.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int example_fail(const char* name, const char* what, int32_t rc)
{
    fprintf(stderr, "%s: %s failed: %s (%d): %s\n", name, what, Pelta_ResultName(rc), (int)rc,
            Pelta_ResultText(rc));
    return 1;
}

int example_open(int argc, char** argv, int* next, int32_t* handle)
{
    int i = *next;
    int32_t rc;
    if (i + 1 < argc && strcmp(argv[i], "serial") == 0) {
        rc = Pelta_GRL_OpenDevice(handle, argv[i + 1]);
        if (rc != RC_OK) {
            example_fail(argv[0], "opening the serial port", rc);
            if (rc == RC_INVALID_HANDLE) {
                /* From an open, this code means a name that is not COM and a non-zero number. */
                fprintf(stderr, "%s: '%s' is not a port name: give COM and a number, such as COM3 (on Linux "
                                "map it to the device with PELTA_COM3=/dev/ttyUSB0)\n",
                        argv[0], argv[i + 1]);
            }
            return 0;
        }
        printf("link: serial port %s\n", argv[i + 1]);
        *next = i + 2;
        return 1;
    }
    if (i + 2 < argc && strcmp(argv[i], "tcp") == 0) {
        char* end = NULL;
        long port = strtol(argv[i + 2], &end, 10);
        if (*end != '\0' || port < 1 || port > 65535) {
            fprintf(stderr, "%s: '%s' is not a TCP port (1 to 65535)\n", argv[0], argv[i + 2]);
            return 0;
        }
        /* Three seconds to connect. */
        rc = Pelta_GRL_OpenNetConnection(handle, argv[i + 1], (uint16_t)port, 3000);
        if (rc != RC_OK) {
            return !example_fail(argv[0], "connecting", rc);
        }
        printf("link: tcp %s:%ld\n", argv[i + 1], port);
        *next = i + 3;
        return 1;
    }
    fprintf(stderr, "%s: name the link: %s\n", argv[0], EXAMPLE_LINK_USAGE);
    return 0;
}

void example_print_hex(const uint8_t* bytes, unsigned n)
{
    unsigned i;
    for (i = 0; i < n; ++i) {
        printf("%02X", (unsigned)bytes[i]);
    }
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)tolower((unsigned char)c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

int example_parse_hex(const char* text, uint8_t* out, unsigned max)
{
    size_t len = strlen(text);
    size_t i;
    if (len % 2 != 0 || len / 2 > max) {
        return -1;
    }
    for (i = 0; i < len; i += 2) {
        int hi = hex_digit(text[i]);
        int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return -1;
        }
        out[i / 2] = (uint8_t)(hi * 16 + lo);
    }
    return (int)(len / 2);
}
