/*
 * Narrows the reader's select parameters to one tag, then reads or writes tag memory in two calls:
 * one sends the request, the next collects the answer. Selection must come first, since
 * example_read and example_write take no UII and rely on the parameters already set. Those two
 * return result codes, while example_select_tag prints its own errors and returns 0 or 1.
 */
#include "example_tags.h"

#include <stdio.h>
#include <string.h>

#include "example_link.h"

/* Takes the first tag report of a short inventory. */
static int32_t first_tag(int32_t handle, TagUiiRecord* record)
{
    int32_t rc = Pelta_ISO_InventoryContinue(handle, 0, 0);
    int32_t stop;
    if (rc != RC_OK) {
        return rc;
    }
    rc = Pelta_ISO_GetTagUii(handle, record, 2000);
    /* Runs even when no report came, so the inventory is not left going. The report's error
       outranks the stop's, and a failed stop fails the call although record is filled. */
    stop = Pelta_ISO_InventoryStop(handle, 1000);
    return rc != RC_OK ? rc : stop;
}

int example_select_tag(const char* name, int32_t handle, const char* uii_hex)
{
    IsoSelectParam select;
    int32_t rc;
    memset(&select, 0, sizeof select);

    if (uii_hex != NULL) {
        int n = example_parse_hex(uii_hex, select.mask, sizeof select.mask);
        if (n <= 0) {
            fprintf(stderr, "%s: '%s' is not a UII in hex (1 to 32 bytes)\n", name, uii_hex);
            return 0;
        }
        /* Counted in bits: a 12-byte UII gives 96, which the final print divides back to 12. */
        select.mask_bits = (uint8_t)(8 * n);
    } else {
        TagUiiRecord record;
        /* No mask selects every tag; the first one that answers is ours. */
        rc = Pelta_ISO_SetSelectPRM(handle, &select);
        if (rc == RC_OK) {
            rc = first_tag(handle, &record);
        }
        if (rc != RC_OK) {
            /* example_fail returns 1, so the negation yields this function's 0 for failure. */
            return !example_fail(name, "finding a tag", rc);
        }
        if (record.uii_len > sizeof select.mask) {
            fprintf(stderr, "%s: the tag's UII is longer than a select mask\n", name);
            return 0;
        }
        memcpy(select.mask, record.uii, record.uii_len);
        select.mask_bits = (uint8_t)(8 * record.uii_len);
    }
    select.bank = BANK_UII;
    select.pointer = 32; /* bits: the UII starts at word 2 */
    rc = Pelta_ISO_SetSelectPRM(handle, &select);
    if (rc != RC_OK) {
        return !example_fail(name, "setting the select mask", rc);
    }
    printf("selected tag ");
    example_print_hex(select.mask, select.mask_bits / 8u);
    putchar('\n');
    return 1;
}

int32_t example_read(int32_t handle, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                     uint8_t* words)
{
    TagRespRecord tag;
    uint8_t got = 0;
    uint8_t data[246];
    int32_t rc = Pelta_ISO_ReadTag(handle, 0, password, bank, address, count);
    if (rc != RC_OK) {
        return rc;
    }
    rc = Pelta_ISO_GetReadTagResp(handle, &tag, &got, data, ACCESS_LIMIT_MS);
    if (rc != RC_OK) {
        return rc;
    }
    /* Any other word count is an error; words stays untouched, as the data went to a local buffer
       first. */
    if (got != count) {
        return RC_BAD_REPLY;
    }
    memcpy(words, data, 2u * count);
    return RC_OK;
}

int32_t example_write(int32_t handle, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                      const uint8_t* words)
{
    TagRespRecord tag;
    int32_t rc = Pelta_ISO_WriteTag(handle, 0, password, bank, address, count, words);
    if (rc != RC_OK) {
        return rc;
    }
    /* The starter's RC_OK covers only the request; the outcome of the write comes from this
       collector. */
    return Pelta_ISO_GetTagResp(handle, PELTA_CMD_ISO_WRITE, &tag, ACCESS_LIMIT_MS);
}
