/* The public header compiles as C and a C program links against the library. */
#include <stdio.h>
#include <string.h>

#include "pelta.h"

int main(void)
{
    int32_t handle = 0;
    /* Without a port name nothing is opened. */
    if (Pelta_GRL_OpenDevice(&handle, NULL) != RC_INVALID_HANDLE) {
        return 1;
    }
    if (strcmp(Pelta_ResultName(RC_TIMEOUT), "RC_TIMEOUT") != 0 || sizeof(TagUiiRecord) != 254) {
        return 1;
    }
    puts("ok");
    return 0;
}
