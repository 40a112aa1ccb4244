/*
 * What the tag examples share: singling out one ISO/IEC 18000-63 tag with the select parameters,
 * and the read and write exchanges (a starter, then its collector).
 */
#ifndef PELTA_EXAMPLE_TAGS_H
#define PELTA_EXAMPLE_TAGS_H

#include <stdint.h>

#include "pelta.h"

/* Memory banks of an ISO/IEC 18000-63 tag. */
#define BANK_RESERVED 0 /* kill password (words 0-1), access password (words 2-3) */
#define BANK_UII 1      /* stored CRC (word 0), PC word (word 1), the UII from word 2 */
#define BANK_USER 3

/* How long a collector waits for the tag's answer. */
#define ACCESS_LIMIT_MS 1000

/* Finds the tag to work on: the UII given in hex, or else the first tag a short inventory
 * reports. Then sets the select parameters so that only this tag answers: a mask over the UII,
 * which begins at bit 32 of the UII bank. Prints what it does; returns 0 after printing why not. */
int example_select_tag(const char* name, int32_t handle, const char* uii_hex);

/* Reads count words at address of bank into words (2 * count bytes). Returns the result code:
 * the starter's if the request was not written, else the collector's. */
int32_t example_read(int32_t handle, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                     uint8_t* words);

/* Writes count words; the result code as for example_read. */
int32_t example_write(int32_t handle, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                      const uint8_t* words);

#endif
