/*
 * What every example shares: opening the link named on the command line, and printing a failed
 * call with its result name and the sentence that says what to check.
 *
 *   tcp ADDRESS PORT    a reader on the network, e.g. tcp 127.0.0.1 4001
 *   serial COMn         a serial port, e.g. serial COM3 (on Linux map it first:
 *                       PELTA_COM3=/dev/ttyUSB0)
 */
#ifndef PELTA_EXAMPLE_LINK_H
#define PELTA_EXAMPLE_LINK_H

#include <stdint.h>

#include "pelta.h"

/* The usage lines of the link arguments, for an example's own usage text. */
#define EXAMPLE_LINK_USAGE "tcp ADDRESS PORT | serial COMn"

/* Opens the link that argv[*next] onwards names and advances *next past it. Prints why on
 * failure and returns 0; returns 1 with *handle set on success. */
int example_open(int argc, char** argv, int* next, int32_t* handle);

/* Prints "NAME: what failed: RC_NAME (code): sentence" on standard error and returns 1, the
 * examples' exit code for a failed call. */
int example_fail(const char* name, const char* what, int32_t rc);

/* Prints n bytes as hex without separators. */
void example_print_hex(const uint8_t* bytes, unsigned n);

/* Parses hex text into at most max bytes; returns the count, or -1 for text that is not an even
 * number of hex digits or is too long. */
int example_parse_hex(const char* text, uint8_t* out, unsigned max);

#endif
