/* Prints the size of every record of pelta.h and the offset of each of its fields, one a line
 * ("Record size N", "Record.field N"), then the name and sentence of every result code from -300
 * to 300 ("name RC NAME", "text RC TEXT"), for the Python package's tests. */
#include <stddef.h>
#include <stdio.h>

#include "pelta.h"

/* The # operator turns the argument into a string and joins it to the literal beside it, so
   SIZE(QueryParam) prints "QueryParam size N" with the name spelled as in the source. The cast is
   needed because %u takes an unsigned int, while sizeof yields size_t, which can be wider. The
   size includes any padding after the last field. */
#define SIZE(T) printf(#T " size %u\n", (unsigned)sizeof(T))
#define FIELD(T, f) printf(#T "." #f " %u\n", (unsigned)offsetof(T, f))

/* Fields are listed by hand: a field renamed in pelta.h stops the build here, but a newly added
   one prints nothing until it gets its own line. */
int main(void)
{
    SIZE(ReaderInfo);
    /* offsetof takes the offset from the compiled struct, so the order of these lines sets only
       the order of the output. */
    FIELD(ReaderInfo, block_b);
    FIELD(ReaderInfo, block_a);
    FIELD(ReaderInfo, tail);
    SIZE(FreqParam);
    FIELD(FreqParam, lead);
    FIELD(FreqParam, reserved);
    FIELD(FreqParam, first);
    FIELD(FreqParam, second);
    FIELD(FreqParam, third);
    FIELD(FreqParam, trail);
    SIZE(SelectSortParam);
    FIELD(SelectSortParam, control);
    FIELD(SelectSortParam, pointer);
    FIELD(SelectSortParam, mask_bits);
    FIELD(SelectSortParam, mask);
    SIZE(QueryParam);
    FIELD(QueryParam, sel);
    FIELD(QueryParam, session);
    FIELD(QueryParam, target);
    SIZE(IsoSelectParam);
    FIELD(IsoSelectParam, lead);
    FIELD(IsoSelectParam, flag);
    FIELD(IsoSelectParam, target);
    FIELD(IsoSelectParam, action);
    FIELD(IsoSelectParam, bank);
    FIELD(IsoSelectParam, reserved);
    FIELD(IsoSelectParam, pointer);
    FIELD(IsoSelectParam, mask_bits);
    FIELD(IsoSelectParam, mask);
    SIZE(GbSortParam);
    FIELD(GbSortParam, target);
    FIELD(GbSortParam, rule);
    FIELD(GbSortParam, bank);
    FIELD(GbSortParam, reserved);
    FIELD(GbSortParam, pointer);
    FIELD(GbSortParam, mask_bits);
    FIELD(GbSortParam, mask);
    SIZE(TagUiiRecord);
    FIELD(TagUiiRecord, first);
    FIELD(TagUiiRecord, second);
    FIELD(TagUiiRecord, block);
    FIELD(TagUiiRecord, uii_len);
    FIELD(TagUiiRecord, uii);
    /* Its field names also occur in TagUiiRecord; the record name before the dot keeps the two
       sets of lines apart. */
    SIZE(TagRespRecord);
    FIELD(TagRespRecord, block);
    FIELD(TagRespRecord, uii_len);
    FIELD(TagRespRecord, uii);
    SIZE(PermalockParam);
    FIELD(PermalockParam, flag);
    FIELD(PermalockParam, bank);
    FIELD(PermalockParam, pointer);
    FIELD(PermalockParam, range);
    FIELD(PermalockParam, mask);
    SIZE(SensTestParam);
    FIELD(SensTestParam, first);
    FIELD(SensTestParam, second);
    FIELD(SensTestParam, third);
    FIELD(SensTestParam, fourth);
    FIELD(SensTestParam, fifth);
    FIELD(SensTestParam, sixth);
    FIELD(SensTestParam, seventh);
    SIZE(SensTestResult);
    FIELD(SensTestResult, first);
    FIELD(SensTestResult, second);
    FIELD(SensTestResult, third);
    FIELD(SensTestResult, fourth);
    FIELD(SensTestResult, fifth);
    FIELD(SensTestResult, sixth);
    SIZE(SjcDataRecord);
    FIELD(SjcDataRecord, first);
    FIELD(SjcDataRecord, count);
    FIELD(SjcDataRecord, data);
    SIZE(RegEntry);
    FIELD(RegEntry, op);
    FIELD(RegEntry, address);
    FIELD(RegEntry, second);
    FIELD(RegEntry, value);
    SIZE(RegBatchResult);
    FIELD(RegBatchResult, first);
    FIELD(RegBatchResult, second);
    FIELD(RegBatchResult, data);
    SIZE(CrLogRecord);
    FIELD(CrLogRecord, first);
    FIELD(CrLogRecord, second);
    FIELD(CrLogRecord, third);
    SIZE(IntStatusRecord);
    FIELD(IntStatusRecord, first);
    FIELD(IntStatusRecord, second);
    /* Both ends are included, so 601 codes give 1202 lines, a name and then a text for each. */
    for (int32_t rc = -300; rc <= 300; ++rc) {
        /* Codes are passed whether or not they have a meaning, so both lookups must return a valid
           string for every value in the range, as %s needs one. */
        printf("name %d %s\n", (int)rc, Pelta_ResultName(rc));
        printf("text %d %s\n", (int)rc, Pelta_ResultText(rc));
    }
    return 0;
}
