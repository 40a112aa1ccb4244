// The public header compiles as C++ of every standard from C++98 on and a C++ program links
// against the library.
#include <cstdio>
#include <cstring>

#include "pelta.h"

int main()
{
    int32_t handle = 0;
    // Without a port name nothing is opened.
    if (Pelta_GRL_OpenDevice(&handle, NULL) != RC_INVALID_HANDLE) {
        return 1;
    }
    if (std::strcmp(Pelta_ResultName(RC_TIMEOUT), "RC_TIMEOUT") != 0 || sizeof(TagUiiRecord) != 254 ||
        std::strcmp(PELTA_VERSION_STRING, "") == 0) {
        return 1;
    }
    std::puts("ok");
    return 0;
}
