/* Prints the layout of the records of pelta/epc.h that Pelta.Net binds ("T size N", "T.f N"),
 * for the layout test of the .NET binding. */
#include <stddef.h>
#include <stdio.h>

#include "pelta/epc.h"

#define SIZE(T) printf(#T " size %u\n", (unsigned)sizeof(T))
#define FIELD(T, f) printf(#T "." #f " %u\n", (unsigned)offsetof(T, f))

int main(void)
{
    SIZE(pelta_epc_field);
    FIELD(pelta_epc_field, name);
    FIELD(pelta_epc_field, value);
    SIZE(pelta_epc_error);
    FIELD(pelta_epc_error, code);
    FIELD(pelta_epc_error, message);
    SIZE(pelta_epc_decoded);
    FIELD(pelta_epc_decoded, scheme);
    FIELD(pelta_epc_decoded, scheme_name);
    FIELD(pelta_epc_decoded, bits);
    FIELD(pelta_epc_decoded, filter);
    FIELD(pelta_epc_decoded, partition);
    FIELD(pelta_epc_decoded, field_count);
    printf("pelta_epc_decoded.field0 %u\n", (unsigned)offsetof(pelta_epc_decoded, fields));
    for (unsigned i = 1; i < PELTA_EPC_MAX_FIELDS; ++i) {
        printf("pelta_epc_decoded.field%u %u\n", i, (unsigned)(offsetof(pelta_epc_decoded, fields) + i * sizeof(pelta_epc_field)));
    }
    FIELD(pelta_epc_decoded, has_pc);
    FIELD(pelta_epc_decoded, pc);
    FIELD(pelta_epc_decoded, umi);
    FIELD(pelta_epc_decoded, xi);
    FIELD(pelta_epc_decoded, toggle);
    FIELD(pelta_epc_decoded, afi);
    FIELD(pelta_epc_decoded, uri);
    FIELD(pelta_epc_decoded, tag_uri);
    FIELD(pelta_epc_decoded, element_string);
    FIELD(pelta_epc_decoded, digital_link);
    FIELD(pelta_epc_decoded, uii_hex);
    FIELD(pelta_epc_decoded, aidc);
    FIELD(pelta_epc_decoded, ai_count);
    FIELD(pelta_epc_decoded, ais);
    return 0;
}
