/* A Windows program with no C runtime at all, for linking with lld-link (or MSVC's link) against
 * the MSVC import library pelta.lib, under /SAFESEH on x86:
 *   clang --target=i686-pc-windows-msvc -c probe_nocrt.c
 *   lld-link /machine:x86 /safeseh /entry:probe /subsystem:console /nodefaultlib probe_nocrt.obj pelta.lib
 * It calls into pelta.dll through the import library and exits with 0 when the call answers as it
 * must: a handle that was never opened is refused. */
#include "pelta.h"

int __cdecl probe(void)
{
    uint16_t status = 0;
    return Pelta_GRL_GetDeviceSta(4242, &status) == RC_INVALID_HANDLE ? 0 : 1;
}
