/* The image's load configuration, for Control Flow Guard: this mingw-w64 runtime provides none.
 *
 * Code compiled with CFG calls through __guard_check_icall_fptr (x86, x86_64) or jumps through
 * __guard_dispatch_icall_fptr (x86_64) before each indirect call. The loader of a Windows with CFG
 * replaces both pointers with its own check, through the addresses that the load configuration
 * gives it; elsewhere (an older Windows, Wine) they stay on the functions below, which let the call
 * through. The linker (lld-link with -guard:cf) defines the __guard_* symbols: the table of valid
 * call targets, its size and the guard flags; and on x86 the SafeSEH table, which it leaves empty
 * (and marks the image NO_SEH) when no object registers a handler.
 *
 * The structure is IMAGE_LOAD_CONFIG_DIRECTORY as far as GuardLongJumpTargetCount. The headers of
 * this runtime declare it only as far as SEHandlerCount, and a C initialiser cannot truncate an
 * address to the 32-bit GuardFlags field on x86_64, so it is written in assembly. The pointers
 * sit in section .00cfg, read-only after the loader has written them. */

static void guard_check_nop(void) {}

#if defined(__x86_64__)
/* The dispatch form: the target is in rax, and the function jumps to it. */
__attribute__((naked)) static void guard_dispatch_nop(void) { __asm__("jmp *%rax"); }

__attribute__((section(".00cfg"), used)) void (*const volatile __guard_check_icall_fptr)(void) = guard_check_nop;
__attribute__((section(".00cfg"), used)) void (*const volatile __guard_dispatch_icall_fptr)(void) = guard_dispatch_nop;

__asm__(".section .rdata,\"dr\"\n"
        ".globl _load_config_used\n"
        ".p2align 3\n"
        "_load_config_used:\n"
        ".long 192, 0\n"                /* Size, TimeDateStamp */
        ".short 0, 0\n"                 /* MajorVersion, MinorVersion */
        ".long 0, 0, 0\n"               /* GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout */
        ".quad 0, 0, 0, 0, 0, 0\n"      /* DeCommit thresholds (2), LockPrefixTable, MaximumAllocationSize,
                                           VirtualMemoryThreshold, ProcessAffinityMask */
        ".long 0\n"                     /* ProcessHeapFlags */
        ".short 0, 0\n"                 /* CSDVersion, DependentLoadFlags */
        ".quad 0, 0, 0, 0\n"            /* EditList, SecurityCookie, SEHandlerTable, SEHandlerCount */
        ".quad __guard_check_icall_fptr, __guard_dispatch_icall_fptr\n"
        ".quad __guard_fids_table, __guard_fids_count\n"
        ".long __guard_flags\n"
        ".short 0, 0\n"                 /* CodeIntegrity: Flags, Catalog */
        ".long 0, 0\n"                  /* CodeIntegrity: CatalogOffset, Reserved */
        ".quad __guard_iat_table, __guard_iat_count\n"
        ".quad __guard_longjmp_table, __guard_longjmp_count\n");
#elif defined(__i386__)
__attribute__((section(".00cfg"), used)) void (*const volatile __guard_check_icall_fptr)(void) = guard_check_nop;

/* C names carry a leading underscore on x86. */
__asm__(".section .rdata,\"dr\"\n"
        ".globl __load_config_used\n"
        ".p2align 2\n"
        "__load_config_used:\n"
        ".long 120, 0\n"                /* Size, TimeDateStamp */
        ".short 0, 0\n"                 /* MajorVersion, MinorVersion */
        ".long 0, 0, 0\n"               /* GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout */
        ".long 0, 0, 0, 0, 0, 0, 0\n"   /* DeCommit thresholds (2), LockPrefixTable, MaximumAllocationSize,
                                           VirtualMemoryThreshold, ProcessHeapFlags, ProcessAffinityMask */
        ".short 0, 0\n"                 /* CSDVersion, DependentLoadFlags */
        ".long 0, 0\n"                  /* EditList, SecurityCookie */
        ".long ___safe_se_handler_table, ___safe_se_handler_count\n"
        ".long ___guard_check_icall_fptr, 0\n" /* no dispatch form on x86 */
        ".long ___guard_fids_table, ___guard_fids_count\n"
        ".long ___guard_flags\n"
        ".short 0, 0\n"                 /* CodeIntegrity: Flags, Catalog */
        ".long 0, 0\n"                  /* CodeIntegrity: CatalogOffset, Reserved */
        ".long ___guard_iat_table, ___guard_iat_count\n"
        ".long ___guard_longjmp_table, ___guard_longjmp_count\n");
#else
#error "a load configuration for this architecture is not written"
#endif
