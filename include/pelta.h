/*
 * pelta: host library for UHF RFID reader modules over a serial port or TCP.
 *
 * Every function returns an int32_t result code: 0 (RC_OK) on success, a negative
 * RC_ value on failure, and a positive value for a reader status byte the library
 * does not know. Out-parameters are written only on success unless a comment says
 * otherwise. The caller owns every buffer and record it passes in.
 *
 * The library keeps one link and one set of frame buffers for the whole process:
 * calls must not overlap (no two threads inside the library at once).
 */
#ifndef PELTA_H
#define PELTA_H

#include <stddef.h>
#include <stdint.h>

#include "pelta_version.h"

#if defined(_WIN32)
#define PELTA_CALL __cdecl
#if defined(PELTA_BUILDING)
#define PELTA_EXPORT
#else
#define PELTA_EXPORT __declspec(dllimport)
#endif
#else
#define PELTA_CALL
#define PELTA_EXPORT __attribute__((visibility("default")))
#endif

/* UTF-16 text (file names): wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
typedef wchar_t pelta_char16_t;
#elif defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t pelta_char16_t;
#else
/* C's char16_t is this same type; C++98 has none of its own. */
typedef uint_least16_t pelta_char16_t;
#endif

#ifdef __cplusplus
#define PELTA_API extern "C" PELTA_EXPORT int32_t PELTA_CALL
#else
#define PELTA_API extern PELTA_EXPORT int32_t PELTA_CALL
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                             */
/* ------------------------------------------------------------------------ */

#define RC_OK 0
#define RC_INVALID_HANDLE (-255)
#define RC_OPEN_FAILED (-254)
#define RC_SYSTEM_ERROR (-253)
#define RC_INVALID_PARAM (-252)
#define RC_DEVICE_STATUS_03 (-251)
#define RC_DEVICE_STATUS_02 (-250)
#define RC_DEVICE_STATUS_12 (-249)
#define RC_DEVICE_STATUS_14 (-248)
#define RC_DEVICE_STATUS_15 (-247)
#define RC_DEVICE_STATUS_16 (-245)
#define RC_DEVICE_STATUS_17 (-244)
#define RC_DEVICE_STATUS_21 (-243)
#define RC_DEVICE_STATUS_22 (-242)
#define RC_BAD_REPLY (-241)
#define RC_BUFFER_TOO_SMALL (-239)
#define RC_TIMEOUT (-238)
#define RC_WRITE_FAILED (-237)
#define RC_READ_FAILED (-236)
#define RC_DEVICE_STATUS_FF (-235)
#define RC_NOT_CONNECTED (-234)
#define RC_CONNECTION_RESET (-233)

/* Tag error bytes of the ISO block operations, mapped by MapTagError. */
#define RC_TAG_OTHER_ERROR (-176)              /* tag error 0x00 */
#define RC_TAG_NOT_SUPPORTED (-175)            /* tag error 0x01 */
#define RC_TAG_INSUFFICIENT_PRIVILEGES (-174)  /* tag error 0x02 */
#define RC_TAG_MEMORY_OVERRUN (-173)           /* tag error 0x03 */
#define RC_TAG_MEMORY_LOCKED (-172)            /* tag error 0x04 */
#define RC_TAG_CRYPTO_SUITE_ERROR (-171)       /* tag error 0x05 */
#define RC_TAG_COMMAND_NOT_ENCAPSULATED (-170) /* tag error 0x06 */
#define RC_TAG_RESPONSE_BUFFER_OVERFLOW (-169) /* tag error 0x07 */
#define RC_TAG_SECURITY_TIMEOUT (-168)         /* tag error 0x08 */
#define RC_TAG_INSUFFICIENT_POWER (-167)       /* tag error 0x0B */
#define RC_TAG_ERROR_88 (-166)                 /* reader error 0x88 */
#define RC_TAG_ERROR_81 (-165)                 /* reader error 0x81 */
#define RC_TAG_ERROR_82 (-164)                 /* reader error 0x82 */
#define RC_TAG_ERROR_83 (-163)                 /* reader error 0x83 */

/* Reader status bytes: the byte after the length byte of every reply. Those listed here are
 * mapped to the RC_ codes named beside them; any other non-zero status comes back as itself. */
#define PELTA_STATUS_OK 0x00             /* success */
#define PELTA_STATUS_BAD_REQUEST 0x01    /* RC_INVALID_PARAM: malformed request, unknown command or value out of range */
#define PELTA_STATUS_02 0x02             /* RC_DEVICE_STATUS_02: refused by the reader */
#define PELTA_STATUS_03 0x03             /* RC_DEVICE_STATUS_03: refused by the reader */
#define PELTA_STATUS_NO_TAG 0x12         /* RC_DEVICE_STATUS_12: no tag answered */
#define PELTA_STATUS_ACCESS_DENIED 0x14  /* RC_DEVICE_STATUS_14: wrong password, or the secured state is needed */
#define PELTA_STATUS_OVERRUN 0x15        /* RC_DEVICE_STATUS_15: address or count past the end of the bank */
#define PELTA_STATUS_LOCKED 0x16         /* RC_DEVICE_STATUS_16: memory locked against this access */
#define PELTA_STATUS_KILL_REFUSED 0x17   /* RC_DEVICE_STATUS_17: the tag refuses to be killed */
#define PELTA_STATUS_21 0x21             /* RC_DEVICE_STATUS_21: refused by the reader */
#define PELTA_STATUS_INVENTORY_DONE 0x22 /* RC_DEVICE_STATUS_22: a finite inventory has run all its rounds */
#define PELTA_STATUS_FF 0xFF             /* RC_DEVICE_STATUS_FF: refused by the reader */

/* Command codes of the access replies, the `code` argument of Pelta_GB_GetTagResp and
 * Pelta_ISO_GetTagResp. */
#define PELTA_CMD_GB_WRITE 0x003F
#define PELTA_CMD_GB_ERASE 0x0040
#define PELTA_CMD_GB_LOCK 0x0041
#define PELTA_CMD_GB_KILL 0x0042
#define PELTA_CMD_ISO_WRITE 0x005F
#define PELTA_CMD_ISO_LOCK 0x0060
#define PELTA_CMD_ISO_KILL 0x0061

/* ------------------------------------------------------------------------ */
/* Records that cross the interface. Multi-byte fields are host-order       */
/* integers unless a comment says otherwise; sizes hold the longest reply.  */
/* ------------------------------------------------------------------------ */

/* Reader identity, filled by Pelta_GRL_GetInfo. The reply's first two 32-byte
 * blocks are stored crosswise; the tail holds the rest of the reply (8 to 190
 * bytes). The call does not say how many tail bytes it wrote. */
typedef struct ReaderInfo {
    uint8_t block_b[32]; /* reply data bytes 32..63 */
    uint8_t block_a[32]; /* reply data bytes 0..31 */
    uint8_t tail[190];   /* reply data bytes 64.. */
} ReaderInfo;

/* Frequency plan, Pelta_GRL_SetFreq / Pelta_GRL_GetFreq. Offset 1 is never touched. */
typedef struct FreqParam {
    uint8_t lead;
    uint8_t reserved;
    uint16_t first;
    uint16_t second;
    uint16_t third;
    uint8_t trail;
} FreqParam;

/* Select/sort rule, Pelta_GRL_SelectOrSortSet / Pelta_GRL_SelectOrSortGet.
 * (mask_bits + 7) / 8 mask bytes are sent or stored. */
typedef struct SelectSortParam {
    uint8_t control[4];
    uint16_t pointer;
    uint8_t mask_bits;
    uint8_t mask[32];
} SelectSortParam;

/* Query parameters of both air interfaces, packed on the wire as
 * sel * 8 + session * 2 + target. */
typedef struct QueryParam {
    uint8_t sel;     /* 0..3 */
    uint8_t session; /* inventoried-flag set S0..S3: 0..3 */
    uint8_t target;  /* 0..1 */
} QueryParam;

/* ISO select parameters, Pelta_ISO_SetSelectPRM / Pelta_ISO_GetSelectPRM. */
typedef struct IsoSelectParam {
    uint8_t lead;
    uint8_t flag;   /* 0..1 */
    uint8_t target; /* 0..7 */
    uint8_t action; /* 0..7 */
    uint8_t bank;
    uint8_t reserved;
    uint16_t pointer;
    uint8_t mask_bits;
    uint8_t mask[32]; /* (mask_bits + 7) / 8 bytes used */
} IsoSelectParam;

/* GB sort parameters, Pelta_GB_SetSortPRM / Pelta_GB_GetSortPRM. On receiving,
 * the mask takes every reply byte after the mask length (up to 249). */
typedef struct GbSortParam {
    uint8_t target; /* 0..4 */
    uint8_t rule;   /* 0..3 */
    uint8_t bank;
    uint8_t reserved;
    uint16_t pointer;
    uint8_t mask_bits;
    uint8_t mask[249];
} GbSortParam;

/* One tag report of an inventory. Only offsets 0..10+uii_len are written. */
typedef struct TagUiiRecord {
    uint16_t first;
    uint16_t second;
    uint8_t block[6];
    uint8_t uii_len;
    uint8_t uii[243];
} TagUiiRecord;

/* The tag part of a tag access reply. Only offsets 0..6+uii_len are written. */
typedef struct TagRespRecord {
    uint8_t block[6];
    uint8_t uii_len;
    uint8_t uii[247];
} TagRespRecord;

/* Block permalock request, Pelta_ISO_BlockPermalock. The mask (2 bytes a block)
 * is sent only when flag is non-zero. */
typedef struct PermalockParam {
    uint8_t flag; /* 0 reads the lock bits, 1 sets them */
    uint8_t bank; /* 0..3 */
    uint16_t pointer;
    uint8_t range; /* number of blocks */
    uint8_t mask[246];
} PermalockParam;

/* Input of Pelta_CP_SensTest. */
typedef struct SensTestParam {
    uint32_t first; /* 24 significant bits in mode 0, 8 in modes 1 and 2 */
    uint8_t second;
    uint8_t third;
    uint16_t fourth;
    uint16_t fifth;
    uint32_t sixth;
    uint8_t seventh;
} SensTestParam;

/* Output of Pelta_CP_SensTest. */
typedef struct SensTestResult {
    uint32_t first;
    uint32_t second;
    uint32_t third; /* 24 bits in mode 0, 8 bits in modes 1 and 2 */
    uint8_t fourth;
    uint8_t fifth;
    uint8_t sixth;
} SensTestResult;

/* Output of Pelta_CP_GetSJCData. */
typedef struct SjcDataRecord {
    uint8_t first;
    uint8_t count; /* bytes in data */
    uint8_t data[253];
} SjcDataRecord;

/* One entry of a register batch, Pelta_TEST_BatchReadWriteRegs. With bit 0 of
 * op set the entry travels in the 7-byte long form (op, address, value, value),
 * with it clear in the 5-byte short form (op, address, value); numbers go most
 * significant byte first. */
typedef struct RegEntry {
    uint8_t op; /* bit 0 selects the entry's wire form */
    uint16_t address;
    uint16_t second; /* not carried by the request */
    uint16_t value;
} RegEntry;

/* Output of Pelta_TEST_BatchReadWriteRegs. */
typedef struct RegBatchResult {
    uint8_t first;
    uint16_t second;
    uint8_t data[252]; /* reply length byte minus 3 bytes */
} RegBatchResult;

/* One record of Pelta_TEST_ReadCRLog (6 bytes on the wire). */
typedef struct CrLogRecord {
    uint16_t first;
    uint8_t second;
    uint32_t third; /* 24 significant bits */
} CrLogRecord;

/* One record of Pelta_TEST_ReadIntStatus (4 bytes on the wire). */
typedef struct IntStatusRecord {
    uint8_t first;
    uint32_t second; /* 24 significant bits */
} IntStatusRecord;

/* Layout checks: these records cross the interface, so their offsets are fixed. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define PELTA_STATIC_ASSERT(c, m) static_assert(c, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PELTA_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* Compilers before C11 and C++11: an array of negative size stops the build instead. */
#define PELTA_STATIC_ASSERT_NAME2(line) pelta_layout_check_##line
#define PELTA_STATIC_ASSERT_NAME(line) PELTA_STATIC_ASSERT_NAME2(line)
#define PELTA_STATIC_ASSERT(c, m) typedef char PELTA_STATIC_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif
PELTA_STATIC_ASSERT(offsetof(ReaderInfo, block_a) == 32 && offsetof(ReaderInfo, tail) == 64 &&
                        sizeof(ReaderInfo) == 254,
                    "ReaderInfo layout");
PELTA_STATIC_ASSERT(offsetof(FreqParam, first) == 2 && offsetof(FreqParam, second) == 4 &&
                        offsetof(FreqParam, third) == 6 && offsetof(FreqParam, trail) == 8,
                    "FreqParam layout");
PELTA_STATIC_ASSERT(offsetof(SelectSortParam, pointer) == 4 && offsetof(SelectSortParam, mask_bits) == 6 &&
                        offsetof(SelectSortParam, mask) == 7 && sizeof(SelectSortParam) >= 39,
                    "SelectSortParam layout");
PELTA_STATIC_ASSERT(offsetof(QueryParam, session) == 1 && offsetof(QueryParam, target) == 2 &&
                        sizeof(QueryParam) == 3,
                    "QueryParam layout");
PELTA_STATIC_ASSERT(offsetof(IsoSelectParam, bank) == 4 && offsetof(IsoSelectParam, pointer) == 6 &&
                        offsetof(IsoSelectParam, mask_bits) == 8 && offsetof(IsoSelectParam, mask) == 9 &&
                        sizeof(IsoSelectParam) >= 41,
                    "IsoSelectParam layout");
PELTA_STATIC_ASSERT(offsetof(GbSortParam, bank) == 2 && offsetof(GbSortParam, pointer) == 4 &&
                        offsetof(GbSortParam, mask_bits) == 6 && offsetof(GbSortParam, mask) == 7 &&
                        sizeof(GbSortParam) == 256,
                    "GbSortParam layout");
PELTA_STATIC_ASSERT(offsetof(TagUiiRecord, second) == 2 && offsetof(TagUiiRecord, block) == 4 &&
                        offsetof(TagUiiRecord, uii_len) == 10 && offsetof(TagUiiRecord, uii) == 11 &&
                        sizeof(TagUiiRecord) == 254,
                    "TagUiiRecord layout");
PELTA_STATIC_ASSERT(offsetof(TagRespRecord, uii_len) == 6 && offsetof(TagRespRecord, uii) == 7 &&
                        sizeof(TagRespRecord) == 254,
                    "TagRespRecord layout");
PELTA_STATIC_ASSERT(offsetof(PermalockParam, bank) == 1 && offsetof(PermalockParam, pointer) == 2 &&
                        offsetof(PermalockParam, range) == 4 && offsetof(PermalockParam, mask) == 5,
                    "PermalockParam layout");
PELTA_STATIC_ASSERT(offsetof(SensTestParam, second) == 4 && offsetof(SensTestParam, third) == 5 &&
                        offsetof(SensTestParam, fourth) == 6 && offsetof(SensTestParam, fifth) == 8 &&
                        offsetof(SensTestParam, sixth) == 12 && offsetof(SensTestParam, seventh) == 16,
                    "SensTestParam layout");
PELTA_STATIC_ASSERT(offsetof(SensTestResult, second) == 4 && offsetof(SensTestResult, third) == 8 &&
                        offsetof(SensTestResult, fourth) == 12 && offsetof(SensTestResult, fifth) == 13 &&
                        offsetof(SensTestResult, sixth) == 14,
                    "SensTestResult layout");
PELTA_STATIC_ASSERT(offsetof(SjcDataRecord, count) == 1 && offsetof(SjcDataRecord, data) == 2 &&
                        sizeof(SjcDataRecord) == 255,
                    "SjcDataRecord layout");
PELTA_STATIC_ASSERT(offsetof(RegEntry, address) == 2 && offsetof(RegEntry, second) == 4 &&
                        offsetof(RegEntry, value) == 6 && sizeof(RegEntry) == 8,
                    "RegEntry layout");
PELTA_STATIC_ASSERT(offsetof(RegBatchResult, second) == 2 && offsetof(RegBatchResult, data) == 4 &&
                        sizeof(RegBatchResult) == 256,
                    "RegBatchResult layout");
PELTA_STATIC_ASSERT(offsetof(CrLogRecord, second) == 2 && offsetof(CrLogRecord, third) == 4 &&
                        sizeof(CrLogRecord) == 8,
                    "CrLogRecord layout");
PELTA_STATIC_ASSERT(offsetof(IntStatusRecord, second) == 4 && sizeof(IntStatusRecord) == 8,
                    "IntStatusRecord layout");

/* ------------------------------------------------------------------------ */
/* Result code names (header-only, so the export table holds only Pelta_). */
/* ------------------------------------------------------------------------ */

/* Returns the name of a result code ("RC_TIMEOUT"), "RC_DEVICE_STATUS" for a
 * positive reader status the library does not know, or "RC_UNKNOWN". */
static inline const char* Pelta_ResultName(int32_t rc)
{
    switch (rc) {
    case RC_OK: return "RC_OK";
    case RC_INVALID_HANDLE: return "RC_INVALID_HANDLE";
    case RC_OPEN_FAILED: return "RC_OPEN_FAILED";
    case RC_SYSTEM_ERROR: return "RC_SYSTEM_ERROR";
    case RC_INVALID_PARAM: return "RC_INVALID_PARAM";
    case RC_DEVICE_STATUS_03: return "RC_DEVICE_STATUS_03";
    case RC_DEVICE_STATUS_02: return "RC_DEVICE_STATUS_02";
    case RC_DEVICE_STATUS_12: return "RC_DEVICE_STATUS_12";
    case RC_DEVICE_STATUS_14: return "RC_DEVICE_STATUS_14";
    case RC_DEVICE_STATUS_15: return "RC_DEVICE_STATUS_15";
    case RC_DEVICE_STATUS_16: return "RC_DEVICE_STATUS_16";
    case RC_DEVICE_STATUS_17: return "RC_DEVICE_STATUS_17";
    case RC_DEVICE_STATUS_21: return "RC_DEVICE_STATUS_21";
    case RC_DEVICE_STATUS_22: return "RC_DEVICE_STATUS_22";
    case RC_BAD_REPLY: return "RC_BAD_REPLY";
    case RC_BUFFER_TOO_SMALL: return "RC_BUFFER_TOO_SMALL";
    case RC_TIMEOUT: return "RC_TIMEOUT";
    case RC_WRITE_FAILED: return "RC_WRITE_FAILED";
    case RC_READ_FAILED: return "RC_READ_FAILED";
    case RC_DEVICE_STATUS_FF: return "RC_DEVICE_STATUS_FF";
    case RC_NOT_CONNECTED: return "RC_NOT_CONNECTED";
    case RC_CONNECTION_RESET: return "RC_CONNECTION_RESET";
    case RC_TAG_OTHER_ERROR: return "RC_TAG_OTHER_ERROR";
    case RC_TAG_NOT_SUPPORTED: return "RC_TAG_NOT_SUPPORTED";
    case RC_TAG_INSUFFICIENT_PRIVILEGES: return "RC_TAG_INSUFFICIENT_PRIVILEGES";
    case RC_TAG_MEMORY_OVERRUN: return "RC_TAG_MEMORY_OVERRUN";
    case RC_TAG_MEMORY_LOCKED: return "RC_TAG_MEMORY_LOCKED";
    case RC_TAG_CRYPTO_SUITE_ERROR: return "RC_TAG_CRYPTO_SUITE_ERROR";
    case RC_TAG_COMMAND_NOT_ENCAPSULATED: return "RC_TAG_COMMAND_NOT_ENCAPSULATED";
    case RC_TAG_RESPONSE_BUFFER_OVERFLOW: return "RC_TAG_RESPONSE_BUFFER_OVERFLOW";
    case RC_TAG_SECURITY_TIMEOUT: return "RC_TAG_SECURITY_TIMEOUT";
    case RC_TAG_INSUFFICIENT_POWER: return "RC_TAG_INSUFFICIENT_POWER";
    case RC_TAG_ERROR_88: return "RC_TAG_ERROR_88";
    case RC_TAG_ERROR_81: return "RC_TAG_ERROR_81";
    case RC_TAG_ERROR_82: return "RC_TAG_ERROR_82";
    case RC_TAG_ERROR_83: return "RC_TAG_ERROR_83";
    default: return (rc > 0 && rc <= 255) ? "RC_DEVICE_STATUS" : "RC_UNKNOWN";
    }
}

/* One sentence for a result code: what happened and what to check. A positive code is a reader
 * status byte the library does not map; a firmware-update step reports its own status that way. */
static inline const char* Pelta_ResultText(int32_t rc)
{
    switch (rc) {
    case RC_OK:
        return "success";
    case RC_INVALID_HANDLE:
        return "no open link with this handle: open the link first, pass the handle the open returned, and do not use it after a close";
    case RC_OPEN_FAILED:
        return "the port could not be opened: check the port name, its PELTA_COMn mapping on Linux, your permission on the device, and that no other program holds it";
    case RC_SYSTEM_ERROR:
        return "the operating system refused the operation: check the address and port, that the reader accepts connections, and the file named";
    case RC_INVALID_PARAM:
        return "an argument is out of range or missing, or the reader rejected the request as malformed: check the values against the function's description";
    case RC_DEVICE_STATUS_03:
        return "the reader refused the command with status 0x03: check that the reader supports it in its present mode";
    case RC_DEVICE_STATUS_02:
        return "the reader refused the command with status 0x02: check that the reader supports it in its present mode";
    case RC_DEVICE_STATUS_12:
        return "no tag answered: check that a tag is in the field, the antenna and the power, and the select or sort mask";
    case RC_DEVICE_STATUS_14:
        return "the tag denied access: check the access or kill password, and whether the operation needs the secured state";
    case RC_DEVICE_STATUS_15:
        return "the address or word count runs past the end of the memory bank: check the bank, address and count against the tag's memory";
    case RC_DEVICE_STATUS_16:
        return "the tag memory is locked against this access: check the lock state of the bank, and the access password";
    case RC_DEVICE_STATUS_17:
        return "the tag refused to be killed: check that its kill password is set and that the right one was sent";
    case RC_DEVICE_STATUS_21:
        return "the reader refused the command with status 0x21: check that the reader supports it in its present mode";
    case RC_DEVICE_STATUS_22:
        return "the inventory has finished all its rounds: start a new one to read on";
    case RC_BAD_REPLY:
        return "the reply was malformed or failed its check byte: check the cable, the line settings and interference; repeat the call";
    case RC_BUFFER_TOO_SMALL:
        return "the caller's buffer cannot hold the reply: pass a larger buffer and its real capacity";
    case RC_TIMEOUT:
        return "no complete reply in time: check power, cable or address, the port mapping, and that no other program holds the port";
    case RC_WRITE_FAILED:
        return "the request could not be written: check that the device is still attached and the link still open";
    case RC_READ_FAILED:
        return "the link failed while reading: check that the device is still attached and the link still open, then reopen it";
    case RC_DEVICE_STATUS_FF:
        return "the reader refused the command with status 0xFF: check that the reader supports it in its present mode";
    case RC_NOT_CONNECTED:
        return "the network link is not connected: reopen it, and check the reader's address and port";
    case RC_CONNECTION_RESET:
        return "the reader closed or reset the network connection: check the reader and the network, then reopen the link";
    case RC_TAG_OTHER_ERROR:
        return "the tag reported an unspecified error: repeat the operation with the tag closer to the antenna";
    case RC_TAG_NOT_SUPPORTED:
        return "the tag does not support this operation or these parameters";
    case RC_TAG_INSUFFICIENT_PRIVILEGES:
        return "the tag needs the secured state for this operation: check the access password";
    case RC_TAG_MEMORY_OVERRUN:
        return "the operation runs past the end of the tag memory: check the bank, address and count";
    case RC_TAG_MEMORY_LOCKED:
        return "the tag memory is locked or permalocked against this operation";
    case RC_TAG_CRYPTO_SUITE_ERROR:
        return "the tag reported a cryptographic suite error";
    case RC_TAG_COMMAND_NOT_ENCAPSULATED:
        return "the tag requires this command to be encapsulated";
    case RC_TAG_RESPONSE_BUFFER_OVERFLOW:
        return "the tag's response buffer overflowed: ask for fewer words";
    case RC_TAG_SECURITY_TIMEOUT:
        return "the tag is in a security time-out: wait, then repeat";
    case RC_TAG_INSUFFICIENT_POWER:
        return "the tag has too little power for this operation: move it closer to the antenna or raise the RF power";
    case RC_TAG_ERROR_88:
        return "the reader reported tag error 0x88: repeat the operation";
    case RC_TAG_ERROR_81:
        return "the reader reported tag error 0x81: repeat the operation";
    case RC_TAG_ERROR_82:
        return "the reader reported tag error 0x82: repeat the operation";
    case RC_TAG_ERROR_83:
        return "the reader reported tag error 0x83: repeat the operation";
    default:
        return (rc > 0 && rc <= 255) ? "the reader answered with a status byte the library does not know: see the reader's manual"
                                     : "unknown result code";
    }
}

/* ------------------------------------------------------------------------ */
/* Link and reader identity (GRL)                                           */
/* ------------------------------------------------------------------------ */

/* Opens serial port `port` ("COM3"; on POSIX see the README for the device
 * mapping) and makes it the current link; *handle receives the link's handle. */
PELTA_API Pelta_GRL_OpenDevice(int32_t* handle, const char* port);
/* Connects to a reader at dotted-decimal IPv4 `address`:`port` within
 * `time_limit_ms` and makes the connection the current link. An existing
 * connection is reused as it stands. */
PELTA_API Pelta_GRL_OpenNetConnection(int32_t* handle, const char* address, uint16_t port,
                                      uint32_t time_limit_ms);
/* Closes the current link; every later call fails with RC_INVALID_HANDLE until
 * the next open. */
PELTA_API Pelta_GRL_CloseDevice(int32_t handle);
/* Reads the reader's identity into the caller's 254-byte record. The first 4
 * bytes are cleared before the exchange, also when it fails. */
PELTA_API Pelta_GRL_GetInfo(int32_t handle, ReaderInfo* info);
/* Reads the reader's 16-bit status word into *status. */
PELTA_API Pelta_GRL_GetDeviceSta(int32_t handle, uint16_t* status);
/* Asks the reader to reboot; the link stays open. */
PELTA_API Pelta_GRL_RebootDevice(int32_t handle);

/* ---- GRL: firmware update ----------------------------------------------- */

/* One firmware-update step chosen by `sub`: 0xC0 awaits the reader's 'C';
 * 0xC1 writes the caller's `length` bytes at `data` raw and awaits ACK, writing
 * them again after each NAK, all within one `time_limit_ms`; any other value
 * sends command 0x0012 with `sub` and up to 254 data bytes (more give
 * RC_INVALID_PARAM, nothing sent). A framed step's non-zero reader status comes
 * back as a positive result (1..255). */
PELTA_API Pelta_GRL_Update(int32_t handle, uint8_t sub, uint16_t length, const uint8_t* data,
                           uint16_t time_limit_ms);
/* Awaits one update report within `time_limit_ms` and answers it: *code gets the
 * report code of every report received, *value the value of an accepted one
 * (0 for report 0x10, the data byte for 0x11). A rejected report gives RC_BAD_REPLY. */
PELTA_API Pelta_GRL_RecvUpdate(int32_t handle, uint8_t* code, uint8_t* value, uint16_t time_limit_ms);

/* ---- end GRL: firmware update ------------------------------------------- */

/* ---- GRL: RF output settings -------------------------------------------- */

/* Sets the two transmit power bytes. */
PELTA_API Pelta_GRL_SetRFPower(int32_t handle, uint8_t first, uint8_t second);
/* Reads the two transmit power bytes into *first and *second. */
PELTA_API Pelta_GRL_GetRFPower(int32_t handle, uint8_t* first, uint8_t* second);
/* Sets the frequency plan from the caller's record (offset 1 is not read). */
PELTA_API Pelta_GRL_SetFreq(int32_t handle, const FreqParam* freq);
/* Reads the frequency plan into the caller's record (offset 1 is not written). */
PELTA_API Pelta_GRL_GetFreq(int32_t handle, FreqParam* freq);
/* Sets the antenna from *antenna and stores the antenna the reader reports back in it. */
PELTA_API Pelta_GRL_SetAntenna(int32_t handle, uint8_t* antenna);
/* Reads the antenna byte into *antenna. */
PELTA_API Pelta_GRL_GetAntenna(int32_t handle, uint8_t* antenna);
/* Sets the modulation byte. */
PELTA_API Pelta_GRL_SetModu(int32_t handle, uint8_t modulation);
/* Reads the modulation byte into *modulation. *modulation is also written when
 * the reply's sub-operation echo is wrong (RC_BAD_REPLY). */
PELTA_API Pelta_GRL_GetModu(int32_t handle, uint8_t* modulation);
/* Sets the air-interface protocol type byte. */
PELTA_API Pelta_GRL_SetRFIDType(int32_t handle, uint8_t type);
/* Reads the protocol type byte into *type. *type is also written when the
 * reply's sub-operation echo is wrong (RC_BAD_REPLY). */
PELTA_API Pelta_GRL_GetRFIDType(int32_t handle, uint8_t* type);

/* ---- end GRL: RF output settings ---------------------------------------- */

/* ---- GRL: duty cycle, temperature, sleep, stored settings --------------- */

/* Sets the duty cycle: a duty byte and a 32-bit duty word. */
PELTA_API Pelta_GRL_SetDuty(int32_t handle, uint8_t duty, uint32_t word);
/* Reads the duty byte into *duty and the duty word into *word. */
PELTA_API Pelta_GRL_GetDuty(int32_t handle, uint8_t* duty, uint32_t* word);
/* Sets the two temperature bytes, carried bit for bit; the reply is awaited
 * 200 ms after the request. */
PELTA_API Pelta_GRL_SetTemperature(int32_t handle, uint8_t first, uint8_t second);
/* Reads the two temperature bytes, bit for bit, into *first and *second. */
PELTA_API Pelta_GRL_GetTemperature(int32_t handle, uint8_t* first, uint8_t* second);
/* Sets the 16-bit sleep time with an option byte. */
PELTA_API Pelta_GRL_SetSleepTime(int32_t handle, uint16_t sleep_time, uint8_t option);
/* Reads the 16-bit sleep time into *sleep_time. */
PELTA_API Pelta_GRL_GetSleepTime(int32_t handle, uint16_t* sleep_time);
/* Has the reader store its current settings. */
PELTA_API Pelta_GRL_SaveSetting(int32_t handle);
/* Has the reader bring back its stored settings. */
PELTA_API Pelta_GRL_RestoreSetting(int32_t handle);
/* RF IC register entry: tests `flag` (non-zero), `reg` (non-null) and the handle,
 * exchanges nothing with the reader and never touches *reg. */
PELTA_API Pelta_GRL_GetRFIcReg(int32_t handle, void* reg, uint8_t flag);
/* The same entry point as Pelta_GRL_GetRFIcReg. */
PELTA_API Pelta_GRL_SetRFIcReg(int32_t handle, void* reg, uint8_t flag);

/* ---- end GRL: duty cycle, temperature, sleep, stored settings ----------- */

/* ---- GRL: network settings ---------------------------------------------- */

/* Sets the reader's network settings: three 32-bit values and a 16-bit value,
 * plain numbers in host order (convert network-order fields first). */
PELTA_API Pelta_GRL_SetNetworkInfo(int32_t handle, uint32_t first, uint32_t second, uint32_t third,
                                   uint16_t fourth);
/* Reads the reader's network settings into the four caller variables. */
PELTA_API Pelta_GRL_GetNetworkInfo(int32_t handle, uint32_t* first, uint32_t* second, uint32_t* third,
                                   uint16_t* fourth);

/* ---- end GRL: network settings ------------------------------------------ */

/* ---- GRL: select/sort and query configuration --------------------------- */

/* Sets the select/sort rule `selector` from the caller's record; (mask_bits + 7) / 8
 * mask bytes are sent. */
PELTA_API Pelta_GRL_SelectOrSortSet(int32_t handle, uint8_t selector, const SelectSortParam* param);
/* Reads the select/sort rule `selector` into the caller's record (39 bytes for a
 * mask of any length); the mask is left as it was when the mask length is 0. A
 * reply short of the mask bytes it announces gives RC_BAD_REPLY. */
PELTA_API Pelta_GRL_SelectOrSortGet(int32_t handle, uint8_t selector, SelectSortParam* param);
/* Sets the query configuration `selector` from the caller's 3 bytes. */
PELTA_API Pelta_GRL_QueryCfgSet(int32_t handle, uint8_t selector, const uint8_t* config);
/* Reads the query configuration `selector` into the caller's 3 bytes. */
PELTA_API Pelta_GRL_QueryCfgGet(int32_t handle, uint8_t selector, uint8_t* config);

/* ---- end GRL: select/sort and query configuration ----------------------- */

/* ---- Multi: RF parameters ----------------------------------------------- */

/* Sets RF parameter `selector` of the reader to `value`. */
PELTA_API Pelta_Multi_SetRFParam(int32_t handle, uint8_t selector, uint8_t value);
/* Reads RF parameter `selector` into the caller's byte *value. */
PELTA_API Pelta_Multi_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value);

/* ---- end Multi: RF parameters ------------------------------------------- */

/* ---- GB: link parameters ------------------------------------------------ */

/* Sets the GB RF parameter block from the caller's 5 bytes at `block`. */
PELTA_API Pelta_GB_SetRFParam(int32_t handle, const uint8_t* block);
/* Reads the GB RF parameter block into the caller's 5 bytes at `block`. */
PELTA_API Pelta_GB_GetRFParam(int32_t handle, uint8_t* block);
/* Sets the GB sort parameters from the caller's record (target 0..4, rule 0..3;
 * (mask_bits + 7) / 8 mask bytes are sent). */
PELTA_API Pelta_GB_SetSortPRM(int32_t handle, const GbSortParam* sort);
/* Reads the GB sort parameters into the caller's 256-byte record; the mask area
 * takes every reply byte after the mask length (up to 249). */
PELTA_API Pelta_GB_GetSortPRM(int32_t handle, GbSortParam* sort);
/* Sets the GB sort mask: bit pointer, mask length in bits and the caller's
 * (mask_bits + 7) / 8 mask bytes at `mask`. */
PELTA_API Pelta_GB_SetSortMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/* Sets the GB query parameters from the caller's record (sel 0..3, session 0..3,
 * target 0..1). */
PELTA_API Pelta_GB_SetQueryPRM(int32_t handle, const QueryParam* query);
/* Reads the GB query parameters into the caller's record. */
PELTA_API Pelta_GB_GetQueryPRM(int32_t handle, QueryParam* query);
/* Sets the three GB coil parameter bytes. */
PELTA_API Pelta_GB_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second, uint8_t third);
/* Reads the three GB coil parameter bytes into the caller's three bytes. */
PELTA_API Pelta_GB_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second, uint8_t* third);
/* Asks the reader to store its current GB parameters. */
PELTA_API Pelta_GB_SaveSetting(int32_t handle);

/* ---- end GB: link parameters -------------------------------------------- */

/* ---- GB: inventory ------------------------------------------------------ */

/* Starts a GB inventory (command 0x003C) with the option byte and the 32-bit
 * parameter; writes the request only, each tag report is collected with Pelta_GB_GetTagUii. */
PELTA_API Pelta_GB_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter);
/* Waits up to time_limit_ms for one GB tag report and stores it in the caller's record
 * (254 bytes hold any report; 11 + uii_len bytes are written, only on success). */
PELTA_API Pelta_GB_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms);
/* Stops a GB inventory and waits up to time_limit_ms for the reader's answer. */
PELTA_API Pelta_GB_InventoryStop(int32_t handle, uint16_t time_limit_ms);

/* ---- end GB: inventory -------------------------------------------------- */

/* ---- GB: tag access ----------------------------------------------------- */

/* Starts reading `count` words at word `address` of memory `bank`; the caller's 4-byte
 * password is sent as it lies in memory. Collect the reply with Pelta_GB_GetReadTagResp. */
PELTA_API Pelta_GB_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                           uint16_t address, uint8_t count);
/* Starts writing `count` words (1 to 123) from the caller's 2 * count bytes at `data`, with
 * the caller's 4-byte password. Collect the reply with Pelta_GB_GetTagResp(0x003F). */
PELTA_API Pelta_GB_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count, const uint8_t* data);
/* Starts erasing `count` words (sent as given) with the caller's 4-byte password. Collect the
 * reply with Pelta_GB_GetTagResp(0x0040). */
PELTA_API Pelta_GB_EraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count);
/* Starts a lock with three lock bytes and the caller's 4-byte password. Collect the reply with
 * Pelta_GB_GetTagResp(0x0041). */
PELTA_API Pelta_GB_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second,
                           uint8_t third);
/* Starts a kill with the caller's 4-byte password. Collect the reply with
 * Pelta_GB_GetTagResp(0x0042). */
PELTA_API Pelta_GB_KillTag(int32_t handle, const uint8_t* password);
/* Waits up to time_limit_ms for one GB read reply: the tag part into the caller's record
 * (254 bytes; 7 + uii_len written), the word count into *count and 2 * *count bytes into the
 * caller's `data` (246 bytes hold any reply). Outputs are written only on success. */
PELTA_API Pelta_GB_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                  uint16_t time_limit_ms);
/* The same entry point as Pelta_ISO_GetTagResp: waits for one access reply of command `code`
 * of either family and stores its tag part in the caller's record (254 bytes; 7 + uii_len written). */
PELTA_API Pelta_GB_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);

/* ---- end GB: tag access ------------------------------------------------- */

/* ---- GB: security and link tests ---------------------------------------- */

/* Reads the GB security parameters into the caller's 6-byte `first` and
 * 12-byte `second` blocks. */
PELTA_API Pelta_GB_Sparm(int32_t handle, uint8_t* first, uint8_t* second);
/* Runs the reader's GB MSAuth command (no data either way). */
PELTA_API Pelta_GB_MSAuth(int32_t handle);
/* GB test transfer: sends `first`, `second`, *value and the caller's `length`
 * bytes at `data` (`data` is required even for 0), then stores the reply's
 * 16-bit value into *value and its data into the caller's `out` (up to 252
 * bytes). More than 249 data bytes do not fit the frame and are refused with
 * RC_INVALID_PARAM; a reply too short to hold the value gives RC_BAD_REPLY. */
PELTA_API Pelta_GB_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                             const uint8_t* data, uint16_t* value, uint8_t* out);

/* ---- end GB: security and link tests ------------------------------------ */

/* ---- ISO: link parameters ----------------------------------------------- */

/* Sets ISO RF parameter `selector` to `value` (the same exchange as
 * Pelta_Multi_SetRFParam). */
PELTA_API Pelta_ISO_SetRFParam(int32_t handle, uint8_t selector, uint8_t value);
/* Reads ISO RF parameter `selector` into the caller's byte *value (the same
 * exchange as Pelta_Multi_GetRFParam). */
PELTA_API Pelta_ISO_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value);
/* Sets the ISO select parameters from the caller's record (flag 0..1, target and
 * action 0..7, not tested; (mask_bits + 7) / 8 mask bytes are sent). */
PELTA_API Pelta_ISO_SetSelectPRM(int32_t handle, const IsoSelectParam* select);
/* Reads the ISO select parameters into the caller's 42-byte record. */
PELTA_API Pelta_ISO_GetSelectPRM(int32_t handle, IsoSelectParam* select);
/* Sets the ISO select mask: bit pointer, mask length in bits and the caller's
 * (mask_bits + 7) / 8 mask bytes at `mask`. */
PELTA_API Pelta_ISO_SetSelectMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/* Sets the ISO query parameters from the caller's record (sel 0..3, session
 * 0..3, target 0..1). */
PELTA_API Pelta_ISO_SetQueryPRM(int32_t handle, const QueryParam* query);
/* Reads the ISO query parameters into the caller's record. */
PELTA_API Pelta_ISO_GetQueryPRM(int32_t handle, QueryParam* query);
/* Sets the two ISO coil parameter bytes. */
PELTA_API Pelta_ISO_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second);
/* Reads the two ISO coil parameter bytes into the caller's two bytes. */
PELTA_API Pelta_ISO_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second);
/* Asks the reader to store its current ISO parameters. */
PELTA_API Pelta_ISO_SaveSetting(int32_t handle);

/* ---- end ISO: link parameters ------------------------------------------- */

/* ---- ISO: inventory ----------------------------------------------------- */

/* Starts an ISO inventory (command 0x005C) with the option byte and the 32-bit
 * parameter; writes the request only, each tag report is collected with Pelta_ISO_GetTagUii. */
PELTA_API Pelta_ISO_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter);
/* Waits up to time_limit_ms for one ISO tag report and stores it in the caller's record
 * (254 bytes hold any report; 11 + uii_len bytes are written, only on success). */
PELTA_API Pelta_ISO_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms);
/* Stops an ISO inventory and waits up to time_limit_ms for the reader's answer; tag reports
 * still arriving are passed over. */
PELTA_API Pelta_ISO_InventoryStop(int32_t handle, uint16_t time_limit_ms);

/* ---- end ISO: inventory ------------------------------------------------- */

/* ---- ISO: tag access ---------------------------------------------------- */

/* Starts reading `count` words at word `address` of memory `bank`; the caller's 4-byte
 * password is sent as it lies in memory. Collect the reply with Pelta_ISO_GetReadTagResp. */
PELTA_API Pelta_ISO_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count);
/* Starts writing `count` words (1 to 123) from the caller's 2 * count bytes at `data`, with
 * the caller's 4-byte password. Collect the reply with Pelta_ISO_GetTagResp(0x005F). */
PELTA_API Pelta_ISO_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                             uint16_t address, uint8_t count, const uint8_t* data);
/* Starts a lock with two lock bytes and the caller's 4-byte password. Collect the reply with
 * Pelta_ISO_GetTagResp(0x0060). */
PELTA_API Pelta_ISO_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second);
/* Starts a kill with the caller's 4-byte password. Collect the reply with
 * Pelta_ISO_GetTagResp(0x0061). */
PELTA_API Pelta_ISO_KillTag(int32_t handle, const uint8_t* password);
/* Waits up to time_limit_ms for one ISO read reply: the tag part into the caller's record
 * (254 bytes; 7 + uii_len written), the word count into *count and 2 * *count bytes into the
 * caller's `data` (246 bytes hold any reply). Outputs are written only on success. */
PELTA_API Pelta_ISO_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                   uint16_t time_limit_ms);
/* Waits up to time_limit_ms for one access reply of command `code` (write, lock, kill of either
 * family) and stores its tag part in the caller's record (254 bytes; 7 + uii_len written). */
PELTA_API Pelta_ISO_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);

/* ---- end ISO: tag access ------------------------------------------------ */

/* ---- ISO: block operations ---------------------------------------------- */

/* Writes *count words (1 to 122) from the caller's 2 * *count bytes at `data` in one exchange,
 * with the caller's 4-byte password. Once sent, *count is set to the count the reply reports,
 * or 0; a tag error comes back as an RC_TAG_ code. */
PELTA_API Pelta_ISO_BlockWriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count, const uint8_t* data);
/* Erases *count words (at least 1) with the caller's 4-byte password. Once sent, *count is set
 * to the count the reply reports, or 0; a tag error comes back as an RC_TAG_ code. */
PELTA_API Pelta_ISO_BlockEraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count);
/* Reads (flag 0) or sets (flag non-zero, mask of at most 123 blocks) permanent lock bits with
 * the caller's 4-byte password. The reply's lock bits go to `out_data` (252 bytes hold any
 * reply, also written with a device status); *out_byte is set to 0 once sent. */
PELTA_API Pelta_ISO_BlockPermalock(int32_t handle, const uint8_t* password, const PermalockParam* param,
                                   uint8_t* out_byte, uint8_t* out_data);

/* ---- end ISO: block operations ------------------------------------------ */

/* ---- ISO: security and link tests --------------------------------------- */

/* Reads the ISO security parameters into the caller's 6-byte `first` and
 * 12-byte `second` blocks. */
PELTA_API Pelta_ISO_Sparm(int32_t handle, uint8_t* first, uint8_t* second);
/* Runs the reader's ISO MSAuth command (no data either way). */
PELTA_API Pelta_ISO_MSAuth(int32_t handle);
/* ISO test transfer: sends `first`, `second`, *value and the caller's `length`
 * bytes at `data` (`data` is required even for 0), then stores the reply's
 * 16-bit value into *value and its data into the caller's `out` (up to 252
 * bytes). More than 249 data bytes do not fit the frame and are refused with
 * RC_INVALID_PARAM; a reply too short to hold the value gives RC_BAD_REPLY. */
PELTA_API Pelta_ISO_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                              const uint8_t* data, uint16_t* value, uint8_t* out);

/* ---- end ISO: security and link tests ----------------------------------- */

/* ---- CP: SJC calibration ------------------------------------------------ */

/* Initialises the reader's SJC calibration. */
PELTA_API Pelta_CP_Init(int32_t handle);
/* Runs the sensitivity test in mode 0, 1 or 2 with the caller's *param;
 * *result (caller-owned) receives the reply. */
PELTA_API Pelta_CP_SensTest(int32_t handle, uint8_t mode, const SensTestParam* param, SensTestResult* result);
/* Runs query kind 0, 1 or 2. `block` is the caller's 9-byte parameter block
 * (bytes 0 and 1 are not read; bytes 2-3, 4-5 and 6-7 are host-order 16-bit
 * values). `expected_length` must be 3 for kind 0 and 5 for kinds 1 and 2;
 * that many reply bytes go to the caller's `result` buffer (not null). */
PELTA_API Pelta_CP_Query(int32_t handle, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1,
                         uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result);
/* Starts a manual SJC run with the caller's 4-byte `block`; awaits nothing. */
PELTA_API Pelta_CP_ManuSJC(int32_t handle, const uint8_t* block);
/* Starts the automatic SJC run with the caller's 4-byte `block`; its data
 * frames are collected with Pelta_CP_GetSJCData. */
PELTA_API Pelta_CP_AutoSJC(int32_t handle, const uint8_t* block);
/* Awaits one SJC data frame for up to `time_limit_ms` into the caller's
 * *record (255 bytes); `selector` is 0 or 1. A frame too short to carry
 * the record's first byte gives RC_BAD_REPLY with *record untouched. */
PELTA_API Pelta_CP_GetSJCData(int32_t handle, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms);

/* ---- end CP: SJC calibration -------------------------------------------- */

/* ---- TEST: register access and watches ---------------------------------- */

/* Enters the reader's test shell. */
PELTA_API Pelta_TEST_EnterShell(int32_t handle);
/* Reads and writes `count` registers in one exchange. `entries` holds `count`
 * caller-owned RegEntry elements; each travels as 7 bytes (op, address, value,
 * value) when bit 0 of its op is set, else as 5 bytes (op, address, value);
 * a batch of more than 255 payload bytes is refused with RC_INVALID_PARAM.
 * *result (caller-owned RegBatchResult) receives the reply; on an argument
 * failure its `first` and `second` are cleared to 0 when result is not null. */
PELTA_API Pelta_TEST_BatchReadWriteRegs(int32_t handle, uint8_t count, const RegEntry* entries,
                                        RegBatchResult* result);
/* Gives the CR watch its 16-bit setting. */
PELTA_API Pelta_TEST_SetWatchCR(int32_t handle, uint16_t setting);
/* Passes the CR watch its setting and a switch value of 0 or 1. */
PELTA_API Pelta_TEST_SwitchWatchCR(int32_t handle, uint16_t setting, uint8_t on);
/* Reads the CR watch's log. *count holds on entry the capacity of `records`
 * (at most 62 caller-owned CrLogRecord elements) and on success the number
 * delivered; *header receives the reply's 16-bit header value. A reader that
 * reports more records than the capacity gives RC_BUFFER_TOO_SMALL. */
PELTA_API Pelta_TEST_ReadCRLog(int32_t handle, uint16_t* header, uint8_t* count, CrLogRecord* records);
/* Gives the Int watch its 16-bit setting. */
PELTA_API Pelta_TEST_SetWatchInt(int32_t handle, uint16_t setting);
/* Passes the Int watch a switch value of 0 or 1. */
PELTA_API Pelta_TEST_SwitchWatchInt(int32_t handle, uint8_t on);
/* Reads the Int watch's status records. *count holds on entry the capacity of
 * `records` (at most 62 caller-owned IntStatusRecord elements) and on success
 * the number delivered; *header receives the reply's 16-bit header value. A
 * reader that reports more records than the capacity gives RC_BUFFER_TOO_SMALL. */
PELTA_API Pelta_TEST_ReadIntStatus(int32_t handle, uint16_t* header, uint8_t* count,
                                   IntStatusRecord* records);
/* Gives the FIFO watch its 16-bit setting. */
PELTA_API Pelta_TEST_SetWatchFifo(int32_t handle, uint16_t setting);
/* Passes the FIFO watch a switch value of 0 or 1. */
PELTA_API Pelta_TEST_SwitchWatchFifo(int32_t handle, uint8_t on);
/* Reads the FIFO watch. *count holds on entry the capacity of the caller's
 * byte buffer `data` (up to 255) and on success the number of bytes delivered;
 * *header receives the reply's 32-bit header value, which travels least
 * significant byte first. A reader that reports more bytes than the capacity
 * gives RC_BUFFER_TOO_SMALL. */
PELTA_API Pelta_TEST_ReadFifo(int32_t handle, uint32_t* header, uint8_t* count, uint8_t* data);

/* ---- end TEST: register access and watches ------------------------------ */

/* ---- TEST: device log --------------------------------------------------- */

/* Sets the reader's log length. */
PELTA_API Pelta_TEST_SetLogLen(int32_t handle, uint16_t length);
/* Starts a read-out of the reader's log; awaits nothing. */
PELTA_API Pelta_TEST_ReadLog(int32_t handle);
/* Awaits one read-out frame for up to `time_limit_ms`. *count receives the
 * number of log bytes and the caller's `buffer` (255 bytes) the bytes; after
 * the argument tests every failure leaves *count at 0 and `buffer` untouched.
 * A frame that carries fewer bytes than it counts gives RC_BAD_REPLY. */
PELTA_API Pelta_TEST_GetReadLogResp(int32_t handle, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms);

/* ---- end TEST: device log ----------------------------------------------- */

/* ---- TEST: RF test modes ------------------------------------------------ */

/* Sets the reader's select switch. */
PELTA_API Pelta_TEST_SwitchSelect(int32_t handle, uint8_t value);
/* Transmits continuously for `duration_ms`; the reply is awaited for
 * duration_ms + 100 ms, and at least 800 ms. */
PELTA_API Pelta_TEST_ContinueSendData(int32_t handle, uint16_t duration_ms, uint8_t second, uint8_t third);
/* Sends raw test command 1 with the caller's `length` bytes at `payload`
 * (not null, even when length is 0). */
PELTA_API Pelta_TEST_Test1(int32_t handle, uint8_t length, const uint8_t* payload);
/* Sends raw test command 2 with the caller's `length` bytes at `payload` and
 * copies the reply's data bytes to `reply`. *reply_length holds on entry the
 * capacity of `reply` (up to 254 bytes) and afterwards the reply's data size;
 * a reply larger than the capacity gives RC_INVALID_PARAM with the needed
 * size written back and `reply` untouched. */
PELTA_API Pelta_TEST_Test2(int32_t handle, uint8_t length, const uint8_t* payload, uint8_t* reply_length,
                           uint8_t* reply);
/* Runs the transmit-power test; *result receives the measured byte. */
PELTA_API Pelta_TEST_TestTxPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint8_t* result);
/* Runs the SJC test; the four result bytes go to *r0 to *r3 in that order. */
PELTA_API Pelta_TEST_TestSJC(int32_t handle, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2,
                             uint8_t* r3);
/* Runs the frequency-configuration test with the 32-bit `config`. */
PELTA_API Pelta_TEST_TestFreqCfg(int32_t handle, uint32_t config, int32_t time_limit_ms);
/* Runs the BL-power test; *result receives the measured 16-bit value. */
PELTA_API Pelta_TEST_TestBlPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint16_t* result);
/* Switches the RF power with the reader's switch value. */
PELTA_API Pelta_TEST_SwitchRfPower(int32_t handle, uint8_t value);
/* Reads the six power-scale bytes into *s0 to *s5 in that order. */
PELTA_API Pelta_TEST_PowerScaleGet(int32_t handle, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3,
                                   uint8_t* s4, uint8_t* s5);
/* Writes the six power-scale bytes, in parameter order. */
PELTA_API Pelta_TEST_PowerScaleSet(int32_t handle, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4,
                                   uint8_t s5);

/* ---- end TEST: RF test modes -------------------------------------------- */

/* ---- TEST: sensitivity capture ------------------------------------------ */

/* Runs the sensitivity test and writes the data of every reply frame, in
 * order, into the caller's file `file_name` (NUL-terminated UTF-16). The
 * file is created when missing and not truncated; a file that cannot be
 * opened, or that someone else holds, gives RC_INVALID_PARAM and sends
 * nothing. `time_limit_ms` applies to each reply frame. A file write that
 * fails does not stop the capture, but its last frame then gives
 * RC_SYSTEM_ERROR instead of RC_OK. */
PELTA_API Pelta_TEST_TestSensitivity(int32_t handle, uint8_t selector, uint32_t value, int32_t time_limit_ms,
                                     const pelta_char16_t* file_name);

/* ---- end TEST: sensitivity capture -------------------------------------- */

#endif /* PELTA_H */
