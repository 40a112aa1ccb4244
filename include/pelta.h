/**
 * @file pelta.h
 * @brief The pelta C interface: result codes, records and the exported functions.
 *
 * See @ref pelta for the overview; every function's page gives what it sends, what it waits
 * for, its parameters, its result codes and what it writes on failure.
 */

/**
 * @defgroup pelta Host library for UHF RFID reader modules over a serial port or TCP
 *
 * @section pelta_intro What the library does
 * pelta drives one reader module over a serial port or a TCP connection. Every request is one
 * frame: the header 0xBD, a 16-bit command code (high byte first, always 0x00), a length byte L,
 * L payload bytes and a check byte, the XOR of all bytes before it. The reader answers with frames
 * of the same shape whose first byte after the length byte is a status byte (0 for success)
 * followed by L - 1 data bytes. In this reference "data 0" is the first byte after the status
 * byte, "reply length" is the reply's length byte, and every multi-byte number travels most
 * significant byte first unless a function says otherwise; in the caller's records and variables
 * numbers are host-order integers.
 *
 * @section pelta_kinds Kinds of call
 * - <b>Exchanges</b> (most functions): check the handle and the arguments, write the request,
 *   wait for the reply of the same command code within the command's own time limit, test the
 *   status byte (a non-zero status is always reported, before any length test), test the reply's
 *   length, and copy its data into the caller's variables.
 * - <b>Starters</b> (inventories, tag access, SJC runs, log read-out): write the request and return
 *   at once; they wait for nothing and report only whether the request was written whole.
 * - <b>Collectors</b> (Pelta_ISO_GetTagUii, Pelta_ISO_GetTagResp, Pelta_CP_GetSJCData, ...): send
 *   nothing and wait up to the caller's limit for one frame of their command code. Each call takes
 *   exactly one frame. A malformed frame makes a collector discard the link's unread input and
 *   return RC_BAD_REPLY.
 * - <b>Raw steps</b> of the firmware update (Pelta_GRL_Update with 0xC0 and 0xC1) write and read
 *   single bytes outside the frame format.
 *
 * While a call waits, frames of other command codes are passed over byte by byte: a reply is found
 * behind noise or behind frames of other commands, as long as it is complete within the limit.
 *
 * @section pelta_results_intro Results and out-parameters
 * Every function returns an int32_t: RC_OK (0) on success, a negative RC_ code on failure, and a
 * positive value 1..255 for a reader status byte the library does not map (see @ref pelta_results).
 * Pelta_ResultName() and Pelta_ResultText() (header-only) turn any result into its name and a
 * sentence that says what to check. Out-parameters are written only on success unless the
 * function's "On failure" paragraph says otherwise. The caller owns every buffer and record it
 * passes in and must size it for the longest reply the function names; the records are sized
 * for the longest reply the frame format allows.
 *
 * Argument tests come in two places: some run right after the handle's -1 test, before the link
 * is looked at, others after the whole handle check. With several faults at once this decides
 * which code a call gets: for example Pelta_GRL_SetFreq(h, NULL) gives RC_INVALID_PARAM even with
 * no link open, Pelta_GRL_GetFreq(h, NULL) gives RC_INVALID_HANDLE then. Nothing is sent when an
 * argument test fails. The library tests few value ranges: what the reader's settings mean is
 * its firmware's, and the library carries them unchanged.
 *
 * @section pelta_links Links and handles
 * Pelta_GRL_OpenDevice() opens a serial port named "COM" and a non-zero number (115200 baud, 8
 * data bits, no parity, 2 stop bits, no flow control); Pelta_GRL_OpenNetConnection() connects to
 * a reader's IPv4 address and TCP port. The handle they return is the operating system's handle of
 * the port or socket; -1 is never valid. The library holds one serial channel and one TCP channel;
 * the last successful open makes its channel the current link, and every call checks that its
 * handle is the current link's (RC_INVALID_HANDLE otherwise). Opening one kind of link leaves the
 * other kind open but not current. Pelta_GRL_CloseDevice() closes the current link; after it every
 * call fails with RC_INVALID_HANDLE until the next open.
 *
 * On POSIX systems a port name maps to a device: the environment variable PELTA_ followed by the
 * name when it is set (PELTA_COM3=/dev/ttyUSB0), otherwise /dev/ttyS(n-1) for "COMn". The device
 * is held exclusively: a second program that opens it gets RC_OPEN_FAILED.
 *
 * @section pelta_time Time limits
 * Time limits are milliseconds, fixed per command or passed by the caller, measured with a
 * monotonic millisecond clock. A limit below 1 ms makes a wait return RC_INVALID_PARAM at once
 * (for an exchange, after its request has been written). A wait notices its limit after a read
 * that brought nothing: on a serial link within the port's 50 ms read wait, on TCP at the limit
 * itself, because every readiness wait on a socket is capped at the time left before the call's
 * limit (a collector with a 200 ms limit against a silent reader ends after about 200 ms). A frame
 * that is arriving when the limit passes is read to its end first: once its header has come, its
 * bytes are waited for with the link's own gap (50 ms serial, 4 s TCP), so a report that comes in
 * pieces around the limit is taken whole rather than lost.
 *
 * Before a request is written, input that has arrived and not been read is discarded, on the
 * serial port and on TCP alike: a late reply of an earlier call is never taken as the next call's
 * answer. The same holds for tag reports that were not collected before another request.
 *
 * @section pelta_threads Threads
 * Each link serialises its calls: every exported call takes the link's lock for its whole exchange,
 * so calls from several threads run one after the other, never interleaved on the wire. A call
 * that waits holds the link until its own limit, so a collector with a long limit delays every
 * other thread's call on that link. A starter and its collectors are separate calls: another
 * thread's request between them discards the unread replies, so keep each start, collect and stop
 * sequence on one thread. A close from another thread waits for the call that holds the link.
 * The library starts no thread, allocates nothing and writes no file except the capture file that
 * Pelta_TEST_TestSensitivity() is given and the frame trace below.
 *
 * @section pelta_trace Frame trace
 * When the environment variable PELTA_TRACE is set as a link opens, to 1 for standard error or to
 * a file path (appended to), the library writes one line for each frame sent or received and for
 * each run of noise passed over: a monotonic timestamp in seconds, the direction (tx, rx, rx-bad
 * for a frame that failed its check byte, noise), the channel, the byte count and the bytes in
 * hex. The variable is read at each open; unset, empty or 0, nothing is written. Only a regular
 * file or a character device is written to: a FIFO or a directory leaves the trace off.
 *
 * @section pelta_families Families
 * Each family has a page of its own, with a section for each of its functions:
 * - Link and reader identity: @ref pelta_link "pelta_link(3)"
 * - Firmware update: @ref pelta_update "pelta_update(3)"
 * - RF output settings: @ref pelta_rf "pelta_rf(3)"
 * - Duty cycle, temperature, sleep and stored settings: @ref pelta_settings "pelta_settings(3)"
 * - Network settings: @ref pelta_network "pelta_network(3)"
 * - Select/sort and query configuration: @ref pelta_selectquery "pelta_selectquery(3)"
 * - Multi-protocol RF parameters: @ref pelta_multi "pelta_multi(3)"
 * - GB/T 29768 link parameters: @ref pelta_gb_link "pelta_gb_link(3)"
 * - GB/T 29768 inventory: @ref pelta_gb_inventory "pelta_gb_inventory(3)"
 * - GB/T 29768 tag access: @ref pelta_gb_access "pelta_gb_access(3)"
 * - GB/T 29768 security and link tests: @ref pelta_gb_security "pelta_gb_security(3)"
 * - ISO/IEC 18000-63 link parameters: @ref pelta_iso_link "pelta_iso_link(3)"
 * - ISO/IEC 18000-63 inventory: @ref pelta_iso_inventory "pelta_iso_inventory(3)"
 * - ISO/IEC 18000-63 tag access: @ref pelta_iso_access "pelta_iso_access(3)"
 * - ISO/IEC 18000-63 block operations: @ref pelta_iso_block "pelta_iso_block(3)"
 * - ISO/IEC 18000-63 security and link tests: @ref pelta_iso_security "pelta_iso_security(3)"
 * - SJC calibration: @ref pelta_cp "pelta_cp(3)"
 * - Register access and watches: @ref pelta_test_regs "pelta_test_regs(3)"
 * - Device log: @ref pelta_test_log "pelta_test_log(3)"
 * - RF test modes: @ref pelta_test_rf "pelta_test_rf(3)"
 * - Sensitivity capture: @ref pelta_test_sens "pelta_test_sens(3)"
 * - Result codes, reader status bytes and command codes: @ref pelta_results "pelta_results(3)"
 * - Records: @ref pelta_records "pelta_records(3)"
 * - Calling convention: @ref pelta_abi "pelta_abi(3)"
 */
/* The example programs of examples/, each on a page of its own in the HTML reference. */
/**
 * @example open_link.c
 * Opens a reader on a serial port or over TCP and prints its identity and status word; a failed
 * open or call prints the result's name and what to check (Pelta_GRL_OpenDevice(),
 * Pelta_GRL_OpenNetConnection(), Pelta_GRL_GetInfo(), Pelta_GRL_GetDeviceSta()).
 */
/**
 * @example inventory.c
 * Runs a continuous ISO/IEC 18000-63 inventory (GB/T 29768 with --gb), prints each tag when it is
 * first seen, and on Ctrl-C stops the inventory and prints every tag with its read count
 * (Pelta_ISO_InventoryContinue(), Pelta_ISO_GetTagUii(), Pelta_ISO_InventoryStop()).
 */
/**
 * @example tag_access.c
 * Singles out one ISO/IEC 18000-63 tag with the select parameters, gives it an access password
 * if it has none, writes four words of its user bank and reads them back with that password; a
 * read with a wrong password shows the reader's refusal (through the helpers of example_tags.c).
 */
/**
 * @example lock_kill.c
 * Singles out one ISO/IEC 18000-63 tag, gives it a kill and an access password, locks its user
 * bank and kills it (Pelta_ISO_LockTag(), Pelta_ISO_KillTag(), Pelta_ISO_GetTagResp()).
 */
/**
 * @example firmware_update.c
 * Sends a firmware file to the reader block by block, with progress, and waits for the reader's
 * final report (Pelta_GRL_Update(), Pelta_GRL_RecvUpdate()).
 */
/**
 * @example device_log.c
 * Sets the length of the reader's log, reads it out frame by frame and prints it in hex
 * (Pelta_TEST_SetLogLen(), Pelta_TEST_ReadLog(), Pelta_TEST_GetReadLogResp()).
 */
/**
 * @example sensitivity.c
 * Captures the reader's sensitivity data into a file and prints its size
 * (Pelta_TEST_TestSensitivity()).
 */
/**
 * @example example_link.c
 * The link helpers that the example programs share: opening the link named on the command line
 * and printing a failure with Pelta_ResultName() and Pelta_ResultText().
 */
/**
 * @example example_tags.c
 * The tag helpers that the example programs share: the first tag of a short inventory, a tag
 * singled out by its UII (Pelta_ISO_SetSelectPRM()), and the write, read and access collectors.
 */
#ifndef PELTA_H
#define PELTA_H

#include <stddef.h>
#include <stdint.h>

#include "pelta_version.h"

/**
 * @defgroup pelta_abi Calling convention
 * @ingroup pelta
 * @brief How the functions are declared: C linkage, cdecl, and the UTF-16 character type.
 * @{
 */
#if defined(_WIN32)
#define PELTA_CALL __cdecl
#if defined(PELTA_BUILDING)
#define PELTA_EXPORT
#else
#define PELTA_EXPORT __declspec(dllimport)
#endif
#else
/** The calling convention of every exported function: __cdecl on Windows, the platform's default elsewhere. */
#define PELTA_CALL
/** The linkage of every exported function: __declspec(dllimport) on Windows unless PELTA_BUILDING is defined, default visibility elsewhere. */
#define PELTA_EXPORT __attribute__((visibility("default")))
#endif

/* UTF-16 text (file names): wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
typedef wchar_t pelta_char16_t;
#elif defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t pelta_char16_t;
#else
/* C's char16_t is this same type; C++98 has none of its own. */
/** A UTF-16 code unit of a file name: wchar_t on Windows, char16_t in C++11 and later, uint_least16_t (C's char16_t) in C. */
typedef uint_least16_t pelta_char16_t;
#endif

#ifdef __cplusplus
#define PELTA_API extern "C" PELTA_EXPORT int32_t PELTA_CALL
#else
/** Declares an exported function: C linkage, PELTA_EXPORT, an int32_t result code, PELTA_CALL. */
#define PELTA_API extern PELTA_EXPORT int32_t PELTA_CALL
#endif
/** @} */

/* ------------------------------------------------------------------------ */
/* Result codes                                                             */
/* ------------------------------------------------------------------------ */

/**
 * @defgroup pelta_results Result codes, reader status bytes and command codes
 * @ingroup pelta
 * @brief What every function returns, and the named bytes that callers meet.
 *
 * A function returns RC_OK, one of the negative codes below, or a positive value 1..255: a reader
 * status byte that the library does not map (and, for a framed firmware-update step, any non-zero
 * status; for a block operation, a tag error byte the library does not map). The values -240 and -246
 * are not used. Pelta_ResultText() gives the sentence for each code; docs/troubleshooting.md says
 * what to check for each.
 * @{
 */

#define RC_OK 0                  /**< success */
#define RC_INVALID_HANDLE (-255) /**< no open link with this handle: -1, no link opened, another link's handle, or a closed one; in the open functions also a null handle pointer, address or port name, a port name that is not COM and a non-zero number, or TCP port 0 */
#define RC_OPEN_FAILED (-254)    /**< the serial port could not be opened or sized: missing device, no permission, held by another program */
#define RC_SYSTEM_ERROR (-253)   /**< an operating-system call failed: a serial port's line state or events, a refused or failed TCP connection, a failed TCP send, or a capture file write */
#define RC_INVALID_PARAM (-252)  /**< an argument is missing or out of range, a time limit is below 1 ms, a capture file cannot be opened, the serial driver refused the line settings, or the reader answered status 0x01 */
#define RC_DEVICE_STATUS_03 (-251) /**< the reader answered status 0x03 (@ref PELTA_STATUS_03) */
#define RC_DEVICE_STATUS_02 (-250) /**< the reader answered status 0x02 (@ref PELTA_STATUS_02) */
#define RC_DEVICE_STATUS_12 (-249) /**< the reader answered status 0x12: no tag answered (@ref PELTA_STATUS_NO_TAG) */
#define RC_DEVICE_STATUS_14 (-248) /**< the reader answered status 0x14: access denied (@ref PELTA_STATUS_ACCESS_DENIED) */
#define RC_DEVICE_STATUS_15 (-247) /**< the reader answered status 0x15: past the end of the bank (@ref PELTA_STATUS_OVERRUN) */
#define RC_DEVICE_STATUS_16 (-245) /**< the reader answered status 0x16: memory locked (@ref PELTA_STATUS_LOCKED) */
#define RC_DEVICE_STATUS_17 (-244) /**< the reader answered status 0x17: the tag refuses to be killed (@ref PELTA_STATUS_KILL_REFUSED) */
#define RC_DEVICE_STATUS_21 (-243) /**< the reader answered status 0x21 (@ref PELTA_STATUS_21) */
#define RC_DEVICE_STATUS_22 (-242) /**< the reader answered status 0x22: a finite inventory has run all its rounds (@ref PELTA_STATUS_INVENTORY_DONE) */
#define RC_BAD_REPLY (-241)        /**< a reply failed its check byte, or its length or content is not what the command expects; an unexpected handshake byte or a rejected report during a firmware update */
#define RC_BUFFER_TOO_SMALL (-239) /**< the reader reports more records or bytes than the capacity the caller gave */
#define RC_TIMEOUT (-238)          /**< no complete reply, or no handshake byte, within the time limit; a TCP connection not made within its limit */
#define RC_WRITE_FAILED (-237)     /**< the request was not written whole (a serial write gives up after 1000 ms) */
#define RC_READ_FAILED (-236)      /**< a read failed, or the TCP peer closed the connection */
#define RC_DEVICE_STATUS_FF (-235) /**< the reader answered status 0xFF (@ref PELTA_STATUS_FF) */
#define RC_NOT_CONNECTED (-234)    /**< the TCP socket is not connected */
#define RC_CONNECTION_RESET (-233) /**< the reader reset the TCP connection */

/* Tag error bytes of the ISO block operations, mapped by MapTagError. */
#define RC_TAG_OTHER_ERROR (-176)              /**< tag error 0x00: other error */
#define RC_TAG_NOT_SUPPORTED (-175)            /**< tag error 0x01: not supported */
#define RC_TAG_INSUFFICIENT_PRIVILEGES (-174)  /**< tag error 0x02: insufficient privileges */
#define RC_TAG_MEMORY_OVERRUN (-173)           /**< tag error 0x03: memory overrun */
#define RC_TAG_MEMORY_LOCKED (-172)            /**< tag error 0x04: memory locked */
#define RC_TAG_CRYPTO_SUITE_ERROR (-171)       /**< tag error 0x05: crypto suite error */
#define RC_TAG_COMMAND_NOT_ENCAPSULATED (-170) /**< tag error 0x06: command not encapsulated */
#define RC_TAG_RESPONSE_BUFFER_OVERFLOW (-169) /**< tag error 0x07: response buffer overflow */
#define RC_TAG_SECURITY_TIMEOUT (-168)         /**< tag error 0x08: security time-out */
#define RC_TAG_INSUFFICIENT_POWER (-167)       /**< tag error 0x0B: insufficient power */
#define RC_TAG_ERROR_88 (-166)                 /**< reader error 0x88 in the tag error byte */
#define RC_TAG_ERROR_81 (-165)                 /**< reader error 0x81 in the tag error byte */
#define RC_TAG_ERROR_82 (-164)                 /**< reader error 0x82 in the tag error byte */
#define RC_TAG_ERROR_83 (-163)                 /**< reader error 0x83 in the tag error byte */

/* Reader status bytes: the byte after the length byte of every reply. Those listed here are
 * mapped to the RC_ codes named beside them; any other non-zero status comes back as itself. */
#define PELTA_STATUS_OK 0x00             /**< status byte 0x00: success */
#define PELTA_STATUS_BAD_REQUEST 0x01    /**< status byte 0x01, returned as RC_INVALID_PARAM: malformed request, unknown command or value out of range */
#define PELTA_STATUS_02 0x02             /**< status byte 0x02, returned as RC_DEVICE_STATUS_02: refused by the reader */
#define PELTA_STATUS_03 0x03             /**< status byte 0x03, returned as RC_DEVICE_STATUS_03: refused by the reader */
#define PELTA_STATUS_NO_TAG 0x12         /**< status byte 0x12, returned as RC_DEVICE_STATUS_12: no tag answered */
#define PELTA_STATUS_ACCESS_DENIED 0x14  /**< status byte 0x14, returned as RC_DEVICE_STATUS_14: wrong password, or the secured state is needed */
#define PELTA_STATUS_OVERRUN 0x15        /**< status byte 0x15, returned as RC_DEVICE_STATUS_15: address or count past the end of the bank */
#define PELTA_STATUS_LOCKED 0x16         /**< status byte 0x16, returned as RC_DEVICE_STATUS_16: memory locked against this access */
#define PELTA_STATUS_KILL_REFUSED 0x17   /**< status byte 0x17, returned as RC_DEVICE_STATUS_17: the tag refuses to be killed */
#define PELTA_STATUS_21 0x21             /**< status byte 0x21, returned as RC_DEVICE_STATUS_21: refused by the reader */
#define PELTA_STATUS_INVENTORY_DONE 0x22 /**< status byte 0x22, returned as RC_DEVICE_STATUS_22: a finite inventory has run all its rounds */
#define PELTA_STATUS_FF 0xFF             /**< status byte 0xFF, returned as RC_DEVICE_STATUS_FF: refused by the reader */

/* Command codes of the access replies, the `code` argument of Pelta_GB_GetTagResp and
 * Pelta_ISO_GetTagResp. */
#define PELTA_CMD_GB_WRITE 0x003F /**< the reply code of Pelta_GB_WriteTag(), for Pelta_GB_GetTagResp() */
#define PELTA_CMD_GB_ERASE 0x0040 /**< the reply code of Pelta_GB_EraseTag(), for Pelta_GB_GetTagResp() */
#define PELTA_CMD_GB_LOCK 0x0041  /**< the reply code of Pelta_GB_LockTag(), for Pelta_GB_GetTagResp() */
#define PELTA_CMD_GB_KILL 0x0042  /**< the reply code of Pelta_GB_KillTag(), for Pelta_GB_GetTagResp() */
#define PELTA_CMD_ISO_WRITE 0x005F /**< the reply code of Pelta_ISO_WriteTag(), for Pelta_ISO_GetTagResp() */
#define PELTA_CMD_ISO_LOCK 0x0060  /**< the reply code of Pelta_ISO_LockTag(), for Pelta_ISO_GetTagResp() */
#define PELTA_CMD_ISO_KILL 0x0061  /**< the reply code of Pelta_ISO_KillTag(), for Pelta_ISO_GetTagResp() */
/** @} */

/* ------------------------------------------------------------------------ */
/* Records that cross the interface. Multi-byte fields are host-order       */
/* integers unless a comment says otherwise; sizes hold the longest reply.  */
/* ------------------------------------------------------------------------ */

/**
 * @defgroup pelta_records Records
 * @ingroup pelta
 * @brief The records that cross the interface, with their fixed layouts.
 *
 * Fields are declared in wire order with natural alignment; their offsets are checked at compile
 * time. Multi-byte fields are host-order integers; on the wire they travel most significant byte
 * first (the one exception is the header value of Pelta_TEST_ReadFifo()). Padding bytes are never
 * read or written. What the values mean is the reader firmware's unless a field says otherwise.
 * @{
 */

/** Reader identity, filled by Pelta_GRL_GetInfo(). The reply's first two 32-byte blocks are
 * stored crosswise; the tail holds the rest of the reply (8 to 190 bytes). The call does not say
 * how many tail bytes it wrote, so clear the record before the call to find the end. */
typedef struct ReaderInfo {
    uint8_t block_b[32]; /**< reply data bytes 32..63 */
    uint8_t block_a[32]; /**< reply data bytes 0..31 */
    uint8_t tail[190];   /**< reply data bytes 64 to the end (reply length - 65 bytes, 8 to 190) */
} ReaderInfo;

/** Frequency plan, Pelta_GRL_SetFreq() / Pelta_GRL_GetFreq(): 8 bytes on the wire, lead byte,
 * three words high byte first, trail byte. Offset 1 is never touched. */
typedef struct FreqParam {
    uint8_t lead;     /**< wire byte 0 */
    uint8_t reserved; /**< padding: neither sent nor written */
    uint16_t first;   /**< wire bytes 1 (high) and 2 (low) */
    uint16_t second;  /**< wire bytes 3 (high) and 4 (low) */
    uint16_t third;   /**< wire bytes 5 (high) and 6 (low) */
    uint8_t trail;    /**< wire byte 7 */
} FreqParam;

/** Select/sort rule, Pelta_GRL_SelectOrSortSet() / Pelta_GRL_SelectOrSortGet().
 * (mask_bits + 7) / 8 mask bytes are sent or stored; 39 bytes hold any rule. */
typedef struct SelectSortParam {
    uint8_t control[4]; /**< the four control bytes, wire bytes 1..4 after the selector */
    uint16_t pointer;   /**< bit pointer, wire bytes 5 (high) and 6 (low) */
    uint8_t mask_bits;  /**< mask length in bits, 0..255 */
    uint8_t mask[32];   /**< the mask, most significant bit first; bits past mask_bits in the last byte travel as set */
} SelectSortParam;

/** Query parameters of both air interfaces, packed on the wire as
 * sel * 8 + session * 2 + target (bits 7..5 zero). */
typedef struct QueryParam {
    uint8_t sel;     /**< Sel, 0..3 (wire bits 4..3) */
    uint8_t session; /**< inventoried-flag set S0..S3: 0..3 (wire bits 2..1) */
    uint8_t target;  /**< target, 0..1 (wire bit 0) */
} QueryParam;

/** ISO select parameters, Pelta_ISO_SetSelectPRM() / Pelta_ISO_GetSelectPRM(): on the wire lead
 * byte, flag * 64 + target * 8 + action, bank, pointer (high, low), mask length, mask. 41 bytes
 * hold any value. */
typedef struct IsoSelectParam {
    uint8_t lead;     /**< wire byte 0 */
    uint8_t flag;     /**< 0..1, wire byte 1 bit 6 (not tested: a larger value spills into bit 7) */
    uint8_t target;   /**< 0..7, wire byte 1 bits 5..3 (not tested: a larger value spills into the flag) */
    uint8_t action;   /**< 0..7, wire byte 1 bits 2..0 (not tested: a larger value spills into the target) */
    uint8_t bank;     /**< memory bank, wire byte 2 */
    uint8_t reserved; /**< padding: neither sent nor written */
    uint16_t pointer; /**< bit pointer, wire bytes 3 (high) and 4 (low) */
    uint8_t mask_bits; /**< mask length in bits, 0..255, wire byte 5 */
    uint8_t mask[32]; /**< (mask_bits + 7) / 8 bytes used, wire bytes 6.. */
} IsoSelectParam;

/** GB sort parameters, Pelta_GB_SetSortPRM() / Pelta_GB_GetSortPRM(): on the wire target * 4 +
 * rule, bank, pointer (high, low), mask length, mask. On receiving, the mask takes every reply byte
 * after the mask length (up to 249), so the record is 256 bytes. */
typedef struct GbSortParam {
    uint8_t target; /**< 0..4, wire byte 0 bits 5..2 */
    uint8_t rule;   /**< 0..3, wire byte 0 bits 1..0 */
    uint8_t bank;   /**< memory bank, wire byte 1 */
    uint8_t reserved; /**< padding: neither sent nor written */
    uint16_t pointer; /**< bit pointer, wire bytes 2 (high) and 3 (low) */
    uint8_t mask_bits; /**< mask length in bits, 0..255, wire byte 4 */
    uint8_t mask[249]; /**< sent: (mask_bits + 7) / 8 bytes; received: every reply byte after the mask length */
} GbSortParam;

/** One tag report of an inventory (Pelta_ISO_GetTagUii(), Pelta_GB_GetTagUii()). Only offsets
 * 0..10+uii_len are written; a record of 254 bytes holds any report. */
typedef struct TagUiiRecord {
    uint16_t first;   /**< first word of the report, data 0 (high) and 1 */
    uint16_t second;  /**< second word of the report, data 2 (high) and 3 */
    uint8_t block[6]; /**< the report's six-byte block, data 4..9, unchanged */
    uint8_t uii_len;  /**< UII length n in bytes, data 10 */
    uint8_t uii[243]; /**< the UII, n bytes, unchanged */
} TagUiiRecord;

/** The tag part of a tag access reply (Pelta_ISO_GetTagResp(), Pelta_ISO_GetReadTagResp() and
 * their GB twins). Only offsets 0..6+uii_len are written; 254 bytes hold any reply. */
typedef struct TagRespRecord {
    uint8_t block[6]; /**< the reply's six-byte block, data 0..5, unchanged */
    uint8_t uii_len;  /**< UII length n in bytes, data 6 */
    uint8_t uii[247]; /**< the UII of the tag that answered, n bytes, unchanged */
} TagRespRecord;

/** Block permalock request, Pelta_ISO_BlockPermalock(). The mask (2 bytes a block) is sent only
 * when flag is non-zero. */
typedef struct PermalockParam {
    uint8_t flag; /**< 0 reads the lock bits, 1 sets them; the wire carries flag & 1 in bit 2 */
    uint8_t bank; /**< 0..3; the wire carries bank & 3 in bits 1..0 */
    uint16_t pointer; /**< first block, sent high byte first */
    uint8_t range; /**< number of blocks R, sent in both modes; at most 123 when the mask is sent */
    uint8_t mask[246]; /**< 2 * R mask bytes, sent unchanged when flag is non-zero */
} PermalockParam;

/** Input of Pelta_CP_SensTest(). Each field is sent high byte first. */
typedef struct SensTestParam {
    uint32_t first; /**< 24 significant bits in mode 0, 8 in modes 1 and 2 */
    uint8_t second; /**< second setting */
    uint8_t third;  /**< third setting */
    uint16_t fourth; /**< fourth setting */
    uint16_t fifth;  /**< fifth setting */
    uint32_t sixth;  /**< sixth setting */
    uint8_t seventh; /**< seventh setting */
} SensTestParam;

/** Output of Pelta_CP_SensTest(), decoded from the reply's 14 data bytes d0..d13. */
typedef struct SensTestResult {
    uint32_t first;  /**< d0..d3 */
    uint32_t second; /**< d4..d7 */
    uint32_t third; /**< 24 bits in mode 0 (d8..d10), 8 bits in modes 1 and 2 (d8) */
    uint8_t fourth; /**< d11 in mode 0, d9 in modes 1 and 2 */
    uint8_t fifth;  /**< d12 in mode 0, d10 in modes 1 and 2 */
    uint8_t sixth;  /**< d13 in mode 0, d11 in modes 1 and 2 */
} SensTestResult;

/** Output of Pelta_CP_GetSJCData(). */
typedef struct SjcDataRecord {
    uint8_t first; /**< the frame's first data byte */
    uint8_t count; /**< bytes in data: reply length - 2, at most 253 */
    uint8_t data[253]; /**< the frame's remaining data bytes, in order */
} SjcDataRecord;

/** One entry of a register batch, Pelta_TEST_BatchReadWriteRegs(). With bit 0 of op set the
 * entry travels in the 7-byte long form (op, address, value, value), with it clear in the 5-byte
 * short form (op, address, value); numbers go most significant byte first. */
typedef struct RegEntry {
    uint8_t op; /**< operation byte; bit 0 selects the entry's wire form */
    uint16_t address; /**< register address */
    uint16_t second; /**< not carried by the request */
    uint16_t value;  /**< register value */
} RegEntry;

/** Output of Pelta_TEST_BatchReadWriteRegs(). */
typedef struct RegBatchResult {
    uint8_t first;   /**< reply data 0 */
    uint16_t second; /**< reply data 1, widened */
    uint8_t data[252]; /**< reply data 2 to the end: reply length - 3 bytes */
} RegBatchResult;

/** One record of Pelta_TEST_ReadCRLog() (6 bytes on the wire). */
typedef struct CrLogRecord {
    uint16_t first; /**< wire bytes 0 (high) and 1 */
    uint8_t second; /**< wire byte 2 */
    uint32_t third; /**< 24 significant bits, wire bytes 3 (bits 23..16), 4 and 5 */
} CrLogRecord;

/** One record of Pelta_TEST_ReadIntStatus() (4 bytes on the wire). */
typedef struct IntStatusRecord {
    uint8_t first;   /**< wire byte 0 */
    uint32_t second; /**< 24 significant bits, wire bytes 1 (bits 23..16), 2 and 3 */
} IntStatusRecord;
/** @} */

/** @cond PELTA_INTERNAL */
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

/** @endcond */

/* ------------------------------------------------------------------------ */
/* Result code names (header-only, so the export table holds only Pelta_). */
/* ------------------------------------------------------------------------ */

/**
 * @ingroup pelta_results
 * @brief The name of a result code.
 * @param[in] rc any value a pelta function returned.
 * @return "RC_TIMEOUT" and the like for the codes above, "RC_DEVICE_STATUS" for a positive reader
 *         status (1..255) the library does not map, "RC_UNKNOWN" for anything else. The string is
 *         static; never free it.
 * @since 0.2
 */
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


/**
 * @ingroup pelta_results
 * @brief One sentence for a result code: what happened and what to check.
 * @param[in] rc any value a pelta function returned.
 * @return a static sentence for every code above; for a positive code, the sentence for a reader
 *         status byte the library does not map (a firmware-update step reports its own status that
 *         way); "unknown result code" for anything else.
 * @since 0.2
 */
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
        return "the operating system refused the operation: check the reader's address and port and that it accepts a connection, or, for a capture, the free space on the capture file's disk";
    case RC_INVALID_PARAM:
        return "an argument is missing or out of range (a time limit of 0 included), a capture file cannot be used, or the reader rejected the request as malformed: check the values against the function's reference";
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

/**
 * @defgroup pelta_link Link and reader identity
 * @ingroup pelta
 * @brief Opening and closing the link; the reader's identity, status word and reboot.
 * @{
 */

/**
 * @brief Opens a serial port and makes it the current link.
 *
 * Sends nothing to the reader. The port is opened for exclusive use and set to 115200 baud, 8 data
 * bits, no parity, 2 stop bits, no flow control, raw; input and output queues are purged. On POSIX
 * the name maps to a device through the environment variable PELTA_ and the name (PELTA_COM3=/dev/ttyUSB0)
 * or else to /dev/ttyS(n-1) for COMn. Opening a port again through the library closes the port it held
 * before. A TCP connection that is open stays open but is no longer current.
 *
 * @param[out] handle receives the link's handle on success (never -1).
 * @param[in] port "COM" followed by a non-zero decimal number, case-sensitive ("COM3", "COM12").
 * @retval RC_OK the port is open and current; *handle is set.
 * @retval RC_INVALID_HANDLE @p handle or @p port is null, or @p port is not "COM" and a non-zero
 *         number (COM, COM0, COMX, com3); no port is touched.
 * @retval RC_OPEN_FAILED the device does not exist, cannot be opened (permission), is held by
 *         another program, or is not a serial port; a name such as COM-2 or COM3x also ends here.
 * @retval RC_SYSTEM_ERROR the port's line state could not be read.
 * @retval RC_INVALID_PARAM the driver refused the line settings; the port is closed again.
 * @par On failure
 * *handle is not written and the current link does not change; if the serial channel was the
 * current link, it is now without a port, so its old handle fails with RC_INVALID_HANDLE.
 * @since 0.2
 */
PELTA_API Pelta_GRL_OpenDevice(int32_t* handle, const char* port);
/**
 * @brief Connects to a reader over TCP and makes the connection the current link.
 *
 * Sends nothing to the reader. When the library already holds a connection to the same
 * @p address and @p port, that connection is made current again and its handle returned, without
 * connecting anew (also when the peer has closed it meanwhile: close the link to reconnect). A
 * connection to a different address or port is closed first and a new one is made. An open serial
 * port stays open but is no longer current.
 *
 * @param[out] handle receives the link's handle (the socket) on success.
 * @param[in] address the reader's IPv4 address in dotted-decimal form ("127.0.0.1" for a reader on this machine); not validated.
 * @param[in] port TCP port, 1..65535.
 * @param[in] time_limit_ms how long to wait for the connection, in ms; 0 succeeds only when the
 *        connection completes at once.
 * @retval RC_OK connected (or the held connection is current again); *handle is set.
 * @retval RC_INVALID_HANDLE @p handle or @p address is null, or @p port is 0.
 * @retval RC_TIMEOUT the connection was not made within @p time_limit_ms.
 * @retval RC_SYSTEM_ERROR the socket could not be created, or the connection was refused or failed.
 * @par On failure
 * *handle is not written and a socket made for the attempt is closed again. A connection to
 * another reader that the library held was closed before the attempt, so no TCP link is left;
 * otherwise the current link does not change.
 * @since 0.2
 */
PELTA_API Pelta_GRL_OpenNetConnection(int32_t* handle, const char* address, uint16_t port,
                                      uint32_t time_limit_ms);
/**
 * @brief Closes the current link.
 *
 * Sends nothing to the reader: a serial port has its pending I/O cancelled and its queues purged,
 * a TCP connection is shut down for sending, then the port or socket is closed. Only the current
 * link is closed; one opened earlier and no longer current is left as it is. Every later call
 * fails with RC_INVALID_HANDLE until the next open.
 *
 * @param[in] handle the handle the open returned.
 * @retval RC_OK the link is closed.
 * @retval RC_INVALID_HANDLE @p handle is -1, no link is open, or @p handle is not the current
 *         link's (a second close of the same handle ends here).
 * @par On failure
 * Nothing changes.
 * @since 0.2
 */
PELTA_API Pelta_GRL_CloseDevice(int32_t handle);
/**
 * @brief Reads the reader's identity.
 *
 * Sends command 0x0001 with no payload and waits up to 800 ms for its reply, which must carry at
 * least 72 data bytes (reply length 73..255). Reply data 0..31 go to @c block_a, 32..63 to
 * @c block_b, and the rest (reply length - 65 bytes, 8 to 190) to @c tail.
 *
 * @param[in] handle the link's handle.
 * @param[out] info the caller's 254-byte record.
 * @retval RC_OK the record is filled (72 to 254 bytes written).
 * @retval RC_INVALID_HANDLE @p handle is -1, no link is open, or @p handle is not the open
 *         link's, or @p info is null (tested after the link); nothing is sent.
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is below 73.
 * @rc_link
 * @rc_status
 * @par On failure
 * The first 4 bytes of the record are set to 0 before the exchange and stay 0; the rest is untouched.
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetInfo(int32_t handle, ReaderInfo* info);
/**
 * @brief Reads the reader's 16-bit status word.
 *
 * Sends command 0x0002 with no payload and waits up to 800 ms; the reply must have length 3. The
 * word is data 0 * 256 + data 1; the library gives its bits no meaning.
 *
 * @param[in] handle the link's handle.
 * @param[out] status receives the status word.
 * @retval RC_OK *status is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p status is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetDeviceSta(int32_t handle, uint16_t* status);
/**
 * @brief Asks the reader to reboot.
 *
 * Sends command 0x0003 with no payload and waits up to 800 ms for its reply (length 1). The link
 * stays open and the handle valid; the reader may be silent while it starts again.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader accepted the reboot.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_RebootDevice(int32_t handle);
/** @} */

/* ---- GRL: firmware update ----------------------------------------------- */

/**
 * @defgroup pelta_update Firmware update
 * @ingroup pelta
 * @brief The steps of a firmware update, driven one call at a time.
 *
 * The library keeps no update state: the application runs the steps in the reader's order
 * (docs/firmware-update.md gives the whole sequence). Framed steps are command 0x0012 with a
 * sub-command byte; the raw steps 0xC0 and 0xC1 exchange single handshake bytes outside the frame
 * format: 'C' (0x43) asks for the transfer, ACK (0x06) takes a block, NAK (0x15) asks for it again.
 * @{
 */

/**
 * @brief Runs one firmware-update step chosen by @p sub.
 *
 * - 0xC0: sends nothing and waits up to @p time_limit_ms for one byte, which must be 'C'
 *   (@p length and @p data are not used).
 * - 0xC1: writes the @p length bytes at @p data exactly as they are (no header, no check byte)
 *   and waits for ACK; after each NAK the same block is written again. All attempts share the one
 *   @p time_limit_ms, with no other bound on their number.
 * - any other value: sends command 0x0012 with @p sub followed by the @p length data bytes
 *   (up to 254) and waits up to @p time_limit_ms for its reply. The reply length is not tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] sub 0xC0, 0xC1, or the sub-command of a framed step (the reader defines them).
 * @param[in] length number of bytes at @p data: 1 or more for 0xC1, 0..254 for a framed step.
 * @param[in] data the block or the step's data; may be null when @p length is 0.
 * @param[in] time_limit_ms limit of the step in ms, 1..65535.
 * @retval RC_OK 0xC0: 'C' arrived; 0xC1: the block was answered with ACK; framed: status 0.
 * @retval 1..255 a framed step's non-zero reader status, returned as it stands (not mapped: 0x02
 *         gives 2, 0x01 gives 1).
 * @retval RC_INVALID_HANDLE @p handle is -1, no link is open, or @p handle is not the open link's.
 * @retval RC_INVALID_PARAM @p length is not 0 and @p data is null (tested before the link); 0xC1
 *         with @p length 0; a framed step with more than 254 data bytes (nothing sent); a
 *         framed step with @p time_limit_ms 0 (sent, then not awaited).
 * @retval RC_BAD_REPLY 0xC0: the first byte was not 'C'; 0xC1: the answer was neither ACK nor
 *         NAK; framed: the reply failed its check byte.
 * @retval RC_TIMEOUT no byte (raw) or no complete reply (framed) within @p time_limit_ms; 0xC1 also
 *         when a NAK arrives after the limit has passed.
 * @retval RC_WRITE_FAILED the block or request was not written whole.
 * @retval RC_READ_FAILED the link failed while waiting, or the TCP peer closed the connection.
 * @retval RC_SYSTEM_ERROR the TCP send failed.
 * @retval RC_NOT_CONNECTED the TCP socket is not connected.
 * @retval RC_CONNECTION_RESET the reader reset the TCP connection.
 * @par On failure
 * Nothing is written to the caller's memory.
 * @since 0.2
 */
PELTA_API Pelta_GRL_Update(int32_t handle, uint8_t sub, uint16_t length, const uint8_t* data,
                           uint16_t time_limit_ms);
/**
 * @brief Waits for one update report from the reader and answers it.
 *
 * Sends nothing first; waits up to @p time_limit_ms for a frame of command 0x0012, whose status
 * position holds the report code. Report 0x10 (no value) and report 0x11 with at least one data
 * byte (the value) are accepted with the frame BD 00 12 01 00 AE; any other report is rejected
 * with BD 00 12 01 01 AF. The outcome of that answer's write is not reported.
 *
 * @param[in] handle the link's handle.
 * @param[out] code receives the report code of every report received, rejected ones included.
 * @param[out] value receives the value of an accepted report: 0 for 0x10, data 0 for 0x11.
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK a report was accepted; *code and *value are set.
 * @retval RC_BAD_REPLY the report was rejected (*code is set, *value is not), or a frame of
 *         command 0x0012 failed its check byte (unread input is discarded; nothing written).
 * @retval RC_INVALID_HANDLE @p handle is -1, no link is open, or @p handle is not the open link's.
 * @retval RC_INVALID_PARAM @p code or @p value is null (tested before the link), or
 *         @p time_limit_ms is 0 (nothing read).
 * @rc_recv
 * @par On failure
 * Nothing is written, except *code for a rejected report.
 * @since 0.2
 */
PELTA_API Pelta_GRL_RecvUpdate(int32_t handle, uint8_t* code, uint8_t* value, uint16_t time_limit_ms);
/** @} */

/* ---- end GRL: firmware update ------------------------------------------- */

/* ---- GRL: RF output settings -------------------------------------------- */

/**
 * @defgroup pelta_rf RF output settings
 * @ingroup pelta
 * @brief Transmit power, frequency plan, antenna, modulation and air-interface protocol type.
 *
 * One exchange each. The library keeps no copy of these settings and tests no value range: the
 * values and their units are the reader firmware's. Set commands wait up to 10000 ms, Get commands
 * 800 ms (Pelta_GRL_GetAntenna() 5000 ms).
 * @{
 */

/**
 * @brief Sets the two transmit power bytes.
 *
 * Sends command 0x0004 with the payload @p first, @p second and waits up to 10000 ms; the reply
 * must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first power byte, as the reader defines it.
 * @param[in] second second power byte, as the reader defines it.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetRFPower(int32_t handle, uint8_t first, uint8_t second);
/**
 * @brief Reads the two transmit power bytes.
 *
 * Sends command 0x0005 with no payload and waits up to 800 ms; the reply must have length 3:
 * data 0 to *first, data 1 to *second.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives the first power byte.
 * @param[out] second receives the second power byte.
 * @retval RC_OK both bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetRFPower(int32_t handle, uint8_t* first, uint8_t* second);
/**
 * @brief Sets the frequency plan.
 *
 * Sends command 0x0006 with 8 payload bytes: lead, first, second and third word (high byte
 * first), trail; waits up to 10000 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] freq the plan to send (offset 1 is not read).
 * @retval RC_OK the reader took the plan.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p freq is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetFreq(int32_t handle, const FreqParam* freq);
/**
 * @brief Reads the frequency plan.
 *
 * Sends command 0x0007 with no payload and waits up to 800 ms; the reply must have length 9 and
 * is decoded as Pelta_GRL_SetFreq() encodes it (data 0x01 0x03 0x84 0x00 0xFA 0x00 0x10 0x02
 * give lead 1, words 900, 250, 16, trail 2).
 *
 * @param[in] handle the link's handle.
 * @param[out] freq receives the plan (offset 1 is not written).
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p freq is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 9.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetFreq(int32_t handle, FreqParam* freq);
/**
 * @brief Sets the antenna and reads back the antenna the reader reports.
 *
 * Sends command 0x0008 with the payload *antenna and waits up to 10000 ms; the reply must have
 * length 2, and its data 0 is stored in *antenna.
 *
 * @param[in] handle the link's handle.
 * @param[in,out] antenna in: the antenna byte to set; out: the antenna byte the reader reports.
 * @retval RC_OK *antenna holds the reader's value.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p antenna is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 2.
 * @rc_link
 * @rc_status
 * @par On failure
 * *antenna keeps the value the caller put there.
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetAntenna(int32_t handle, uint8_t* antenna);
/**
 * @brief Reads the antenna byte.
 *
 * Sends command 0x0009 with no payload and waits up to 5000 ms; the reply must have length 2:
 * data 0 to *antenna.
 *
 * @param[in] handle the link's handle.
 * @param[out] antenna receives the antenna byte.
 * @retval RC_OK *antenna is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p antenna is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 2.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetAntenna(int32_t handle, uint8_t* antenna);
/**
 * @brief Sets the modulation byte.
 *
 * Sends command 0x000A with the payload 0x01 (set), @p modulation and waits up to 10000 ms; the
 * reply must have length 2 and echo 0x01 as data 0.
 *
 * @param[in] handle the link's handle.
 * @param[in] modulation the modulation byte, as the reader defines it.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not 0x01.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetModu(int32_t handle, uint8_t modulation);
/**
 * @brief Reads the modulation byte.
 *
 * Sends command 0x000A with the payload 0x02 (get) and waits up to 800 ms; the reply must have
 * length 3; data 1 is stored in *modulation, then data 0 must be the echo 0x02.
 *
 * @param[in] handle the link's handle.
 * @param[out] modulation receives the modulation byte.
 * @retval RC_OK *modulation is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p modulation is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 3, or data 0 is not 0x02.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written, except that a reply of the right length with a wrong echo has already
 * stored data 1 in *modulation.
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetModu(int32_t handle, uint8_t* modulation);
/**
 * @brief Sets the air-interface protocol type byte.
 *
 * Sends command 0x000B with the payload 0x01 (set), @p type and waits up to 10000 ms; the reply
 * must have length 2 and echo 0x01 as data 0.
 *
 * @param[in] handle the link's handle.
 * @param[in] type the protocol type byte, as the reader defines it.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not 0x01.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetRFIDType(int32_t handle, uint8_t type);
/**
 * @brief Reads the air-interface protocol type byte.
 *
 * Sends command 0x000B with the payload 0x02 (get) and waits up to 800 ms; the reply must have
 * length 3; data 1 is stored in *type, then data 0 must be the echo 0x02.
 *
 * @param[in] handle the link's handle.
 * @param[out] type receives the protocol type byte.
 * @retval RC_OK *type is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p type is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 3, or data 0 is not 0x02.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written, except that a reply of the right length with a wrong echo has already
 * stored data 1 in *type.
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetRFIDType(int32_t handle, uint8_t* type);
/** @} */

/* ---- end GRL: RF output settings ---------------------------------------- */

/* ---- GRL: duty cycle, temperature, sleep, stored settings --------------- */

/**
 * @defgroup pelta_settings Duty cycle, temperature, sleep and stored settings
 * @ingroup pelta
 * @brief Duty cycle, temperature bytes, sleep time, and saving or restoring the reader's settings.
 *
 * One exchange each; values are carried unchanged, multi-byte values high byte first.
 * @{
 */

/**
 * @brief Sets the duty cycle.
 *
 * Sends command 0x0010 with the payload @p duty, @p word (4 bytes, high first) and waits up to
 * 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] duty the duty byte.
 * @param[in] word the 32-bit duty word.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetDuty(int32_t handle, uint8_t duty, uint32_t word);
/**
 * @brief Reads the duty cycle.
 *
 * Sends command 0x0011 with no payload and waits up to 800 ms; the reply must have length 6:
 * data 0 to *duty, data 1..4 (high first) to *word.
 *
 * @param[in] handle the link's handle.
 * @param[out] duty receives the duty byte.
 * @param[out] word receives the 32-bit duty word.
 * @retval RC_OK both are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p duty or @p word is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 6.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetDuty(int32_t handle, uint8_t* duty, uint32_t* word);
/**
 * @brief Sets the two temperature bytes.
 *
 * Sends command 0x0013 with the payload @p first, @p second (bit for bit, so signed values keep
 * their sign), pauses 200 ms, then waits up to 2000 ms; the reply must have length 1. A reply
 * can thus arrive up to 2200 ms after the request.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first temperature byte.
 * @param[in] second second temperature byte.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetTemperature(int32_t handle, uint8_t first, uint8_t second);
/**
 * @brief Reads the two temperature bytes.
 *
 * Sends command 0x0014 with no payload and waits up to 2000 ms; the reply must have length 3:
 * data 0 to *first, data 1 to *second, bit for bit.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives the first temperature byte.
 * @param[out] second receives the second temperature byte.
 * @retval RC_OK both are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetTemperature(int32_t handle, uint8_t* first, uint8_t* second);
/**
 * @brief Sets the sleep time.
 *
 * Sends command 0x0019 with the payload @p sleep_time (high, low), @p option and waits up to
 * 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] sleep_time the 16-bit sleep time, in the reader's unit.
 * @param[in] option the option byte.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetSleepTime(int32_t handle, uint16_t sleep_time, uint8_t option);
/**
 * @brief Reads the sleep time.
 *
 * Sends command 0x001A with no payload and waits up to 800 ms; the reply must have length 3:
 * data 0 * 256 + data 1 to *sleep_time (the option byte is not returned).
 *
 * @param[in] handle the link's handle.
 * @param[out] sleep_time receives the 16-bit sleep time.
 * @retval RC_OK *sleep_time is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p sleep_time is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetSleepTime(int32_t handle, uint16_t* sleep_time);
/**
 * @brief Has the reader store its current settings.
 *
 * Sends command 0x000E with no payload and waits up to 10000 ms; the reply must have length 1.
 * What is stored is the reader's.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader stored its settings.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SaveSetting(int32_t handle);
/**
 * @brief Has the reader bring back its stored settings.
 *
 * Sends command 0x000F with no payload and waits up to 800 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader restored its settings.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_RestoreSetting(int32_t handle);
/**
 * @brief RF IC register entry: tests its arguments and the link, and exchanges nothing.
 *
 * The reader offers no RF IC register command: nothing is sent, and @p reg is neither read nor
 * written. Pelta_GRL_SetRFIcReg() is the same entry point.
 *
 * @param[in] handle the link's handle.
 * @param[in] reg any non-null pointer; never dereferenced.
 * @param[in] flag any non-zero value.
 * @retval RC_OK the arguments and the handle are good.
 * @retval RC_INVALID_HANDLE @p handle is -1 (tested first), or, with good arguments, no link is
 *         open or @p handle is not the open link's.
 * @retval RC_INVALID_PARAM @p flag is 0 or @p reg is null (tested before the link).
 * @par On failure
 * Nothing is written.
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetRFIcReg(int32_t handle, void* reg, uint8_t flag);
/**
 * @brief The same entry point as Pelta_GRL_GetRFIcReg(): tests its arguments and the link only.
 *
 * @param[in] handle the link's handle.
 * @param[in] reg any non-null pointer; never dereferenced.
 * @param[in] flag any non-zero value.
 * @retval RC_OK the arguments and the handle are good.
 * @retval RC_INVALID_HANDLE @p handle is -1 (tested first), or, with good arguments, no link is
 *         open or @p handle is not the open link's.
 * @retval RC_INVALID_PARAM @p flag is 0 or @p reg is null (tested before the link).
 * @par On failure
 * Nothing is written.
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetRFIcReg(int32_t handle, void* reg, uint8_t flag);
/** @} */

/* ---- end GRL: duty cycle, temperature, sleep, stored settings ----------- */

/* ---- GRL: network settings ---------------------------------------------- */

/**
 * @defgroup pelta_network Network settings
 * @ingroup pelta
 * @brief The reader's own network settings: three 32-bit values and a 16-bit value.
 *
 * The values are plain numbers in host order and travel high byte first; an address held in
 * network byte order (as in a sockaddr_in) must be converted to a number first (ntohl). What each
 * value means is the reader firmware's.
 * @{
 */

/**
 * @brief Sets the reader's network settings.
 *
 * Sends command 0x001B with 14 payload bytes (@p first, @p second, @p third, 4 bytes each, then
 * @p fourth, 2 bytes, all high byte first) and waits up to 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first network value.
 * @param[in] second second network value.
 * @param[in] third third network value.
 * @param[in] fourth fourth network value (16 bits).
 * @retval RC_OK the reader took the settings.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SetNetworkInfo(int32_t handle, uint32_t first, uint32_t second, uint32_t third,
                                   uint16_t fourth);
/**
 * @brief Reads the reader's network settings.
 *
 * Sends command 0x001C with no payload and waits up to 800 ms; the reply must have length 15:
 * data 0..3, 4..7, 8..11 and 12..13, each high byte first, to the four values.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives the first value.
 * @param[out] second receives the second value.
 * @param[out] third receives the third value.
 * @param[out] fourth receives the fourth value.
 * @retval RC_OK all four are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM any pointer is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 15.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_GetNetworkInfo(int32_t handle, uint32_t* first, uint32_t* second, uint32_t* third,
                                   uint16_t* fourth);
/** @} */

/* ---- end GRL: network settings ------------------------------------------ */

/* ---- GRL: select/sort and query configuration --------------------------- */

/**
 * @defgroup pelta_selectquery Select/sort and query configuration
 * @ingroup pelta
 * @brief The reader's select/sort rules and query configurations, each under a selector byte.
 *
 * The selector is sent first and must come back as reply data 0. All four wait up to 800 ms.
 * @{
 */

/**
 * @brief Sets a select/sort rule.
 *
 * Sends command 0x0087 with the payload @p selector, the four control bytes, the pointer (high,
 * low), the mask length and (mask_bits + 7) / 8 mask bytes (length byte 8 + N); waits up to 800 ms;
 * the reply must have length 2 and echo @p selector.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which rule, as the reader defines it.
 * @param[in] param the rule to send.
 * @retval RC_OK the reader took the rule.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p param is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_SelectOrSortSet(int32_t handle, uint8_t selector, const SelectSortParam* param);
/**
 * @brief Reads a select/sort rule.
 *
 * Sends command 0x0088 with the payload @p selector and waits up to 800 ms; the reply must have
 * length 9 or more, echo @p selector, and carry the (data 7 + 7) / 8 mask bytes its mask length
 * announces. Data 1..4 go to the control bytes, data 5..6 to the pointer, data 7 to mask_bits,
 * the mask bytes from data 8.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which rule.
 * @param[out] param receives the rule (39 bytes hold any mask); with mask length 0 the mask area is
 *        left as it was.
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p param is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is below 9, data 0 is not @p selector, or the
 *         reply is short of the mask bytes it announces.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_SelectOrSortGet(int32_t handle, uint8_t selector, SelectSortParam* param);
/**
 * @brief Sets a query configuration.
 *
 * Sends command 0x0089 with the payload @p selector and the 3 bytes at @p config; waits up to
 * 800 ms; the reply must have length 2 and echo @p selector.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which configuration, as the reader defines it.
 * @param[in] config the caller's 3 bytes.
 * @retval RC_OK the reader took the configuration.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p config is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GRL_QueryCfgSet(int32_t handle, uint8_t selector, const uint8_t* config);
/**
 * @brief Reads a query configuration.
 *
 * Sends command 0x008A with the payload @p selector and waits up to 800 ms; the reply must have
 * length exactly 5 and echo @p selector; data 1..3 go to @p config.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which configuration.
 * @param[out] config receives the 3 bytes.
 * @retval RC_OK the 3 bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p config is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 5, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GRL_QueryCfgGet(int32_t handle, uint8_t selector, uint8_t* config);
/** @} */

/* ---- end GRL: select/sort and query configuration ----------------------- */

/* ---- Multi: RF parameters ----------------------------------------------- */

/**
 * @defgroup pelta_multi Multi-protocol RF parameters
 * @ingroup pelta
 * @brief One RF parameter byte under a selector byte; the same exchanges as the ISO RF parameter functions.
 * @{
 */

/**
 * @brief Sets one RF parameter.
 *
 * Sends command 0x0083 with the payload @p selector, @p value, 0, 0, 0, 0 and waits up to
 * 10000 ms; the reply must have length 2 and echo @p selector. Pelta_ISO_SetRFParam() sends the
 * same frame.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which parameter, as the reader defines it.
 * @param[in] value the parameter's value.
 * @retval RC_OK the reader took the value.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_Multi_SetRFParam(int32_t handle, uint8_t selector, uint8_t value);
/**
 * @brief Reads one RF parameter.
 *
 * Sends command 0x0084 with the payload @p selector and waits up to 800 ms; the reply must have
 * length 7 and echo @p selector; data 1 is the value (data 2..5 are ignored).
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which parameter.
 * @param[out] value receives the value.
 * @retval RC_OK *value is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p value is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 7, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_Multi_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value);
/** @} */

/* ---- end Multi: RF parameters ------------------------------------------- */

/* ---- GB: link parameters ------------------------------------------------ */

/**
 * @defgroup pelta_gb_link GB/T 29768 link parameters
 * @ingroup pelta
 * @brief The GB RF parameter block, sort and query parameters, coil bytes, and their storing.
 *
 * Set commands wait up to 10000 ms, Get commands 800 ms.
 * @{
 */

/**
 * @brief Sets the GB RF parameter block.
 *
 * Sends command 0x0031 with the 5 bytes at @p block and waits up to 10000 ms; the reply must have
 * length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] block the caller's 5 bytes, sent in order.
 * @retval RC_OK the reader took the block.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p block is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SetRFParam(int32_t handle, const uint8_t* block);
/**
 * @brief Reads the GB RF parameter block.
 *
 * Sends command 0x0032 with no payload and waits up to 800 ms; the reply must have length 6;
 * data 0..4 go to @p block.
 *
 * @param[in] handle the link's handle.
 * @param[out] block receives 5 bytes.
 * @retval RC_OK the block is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p block is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 6.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetRFParam(int32_t handle, uint8_t* block);
/**
 * @brief Sets the GB sort parameters.
 *
 * Sends command 0x0033 with the payload target * 4 + rule, bank, pointer (high, low), mask length
 * and (mask_bits + 7) / 8 mask bytes; waits up to 10000 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] sort the parameters to send (target 0..4, rule 0..3).
 * @retval RC_OK the reader took the parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p sort is null (tested before the link), target above 4 or rule above
 *         3 (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SetSortPRM(int32_t handle, const GbSortParam* sort);
/**
 * @brief Reads the GB sort parameters.
 *
 * Sends command 0x0034 with no payload and waits up to 800 ms; the reply must have length 6 or
 * more. Target = bits 5..2 and rule = bits 1..0 of data 0, bank = data 1, pointer = data 2..3,
 * mask_bits = data 4, and every further data byte (reply length - 6, up to 249) goes to the mask
 * area, whatever the mask length says.
 *
 * @param[in] handle the link's handle.
 * @param[out] sort receives the parameters (256 bytes).
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p sort is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is below 6.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetSortPRM(int32_t handle, GbSortParam* sort);
/**
 * @brief Sets the GB sort mask alone.
 *
 * Sends command 0x004B with the payload @p pointer (high, low), @p mask_bits and
 * (mask_bits + 7) / 8 bytes at @p mask; waits up to 10000 ms. Any reply of status 0 is success,
 * whatever its length.
 *
 * @param[in] handle the link's handle.
 * @param[in] pointer bit pointer.
 * @param[in] mask_bits mask length in bits, 0..255.
 * @param[in] mask the mask bytes, most significant bit first (required even for 0 bits).
 * @retval RC_OK the reader took the mask.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p mask is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SetSortMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/**
 * @brief Sets the GB query parameters.
 *
 * Sends command 0x0035 with one byte, sel * 8 + session * 2 + target, and waits up to 10000 ms;
 * the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] query the parameters (sel 0..3, session 0..3, target 0..1).
 * @retval RC_OK the reader took the parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p query is null (tested before the link), a field out of range
 *         (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SetQueryPRM(int32_t handle, const QueryParam* query);
/**
 * @brief Reads the GB query parameters.
 *
 * Sends command 0x0036 with no payload and waits up to 800 ms; the reply must have length 2;
 * data 0 is unpacked as sel = bits 4..3, session = bits 2..1, target = bit 0.
 *
 * @param[in] handle the link's handle.
 * @param[out] query receives the parameters.
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p query is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 2.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetQueryPRM(int32_t handle, QueryParam* query);
/**
 * @brief Sets the three GB coil parameter bytes.
 *
 * Sends command 0x0037 with the payload @p first, @p second, @p third and waits up to 10000 ms;
 * the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first coil byte.
 * @param[in] second second coil byte.
 * @param[in] third third coil byte.
 * @retval RC_OK the reader took the bytes.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second, uint8_t third);
/**
 * @brief Reads the three GB coil parameter bytes.
 *
 * Sends command 0x0038 with no payload and waits up to 800 ms; the reply must have length 4;
 * data 0, 1, 2 go to the three bytes.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives the first coil byte.
 * @param[out] second receives the second coil byte.
 * @param[out] third receives the third coil byte.
 * @retval RC_OK the three bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested before the link), @p third is
 *         null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 4.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second, uint8_t* third);
/**
 * @brief Asks the reader to store its current GB parameters.
 *
 * Sends command 0x003B with no payload and waits up to 10000 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader stored its parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_SaveSetting(int32_t handle);
/** @} */

/* ---- end GB: link parameters -------------------------------------------- */

/* ---- GB: inventory ------------------------------------------------------ */

/**
 * @defgroup pelta_gb_inventory GB/T 29768 inventory
 * @ingroup pelta
 * @brief Start, collect one tag report per call, stop.
 *
 * The GB twin of @ref pelta_iso_inventory under the command codes 0x003C (start and reports) and
 * 0x003D (stop). A GB collector never returns an ISO tag report, nor the reverse.
 * @{
 */

/**
 * @brief Starts a GB inventory.
 *
 * Writes command 0x003C with the payload @p option, @p parameter (4 bytes, high first), 10 bytes
 * in all, and returns without reading: collect the reports with Pelta_GB_GetTagUii().
 *
 * @param[in] handle the link's handle.
 * @param[in] option the inventory option byte, as the reader defines it.
 * @param[in] parameter the 32-bit inventory parameter, as the reader defines it.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter);
/**
 * @brief Waits for one GB tag report.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x003C. A tag report has
 * status 0 and length 12 + n, with n = data 10: two words (data 0..3, high first), the six-byte
 * block (data 4..9), n and the UII. A status-only frame (length 1) carries the reader's own report,
 * such as the end of a finite inventory.
 *
 * @param[in] handle the link's handle.
 * @param[out] record receives the report (254 bytes hold any; 11 + uii_len bytes are written).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK one report is in the record.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record is null (tested after the link), @p time_limit_ms is 0
 *         (nothing read), or a status-only frame of status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x003C failed its check byte, or is malformed (status 0
 *         without a report, a non-zero status with data, a length that is not 12 + n); unread
 *         input is discarded, so reports queued behind it are lost.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x22: a finite inventory
 *         has run all its rounds; 0x12: no tag).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms);
/**
 * @brief Stops a GB inventory.
 *
 * Sends command 0x003D with no payload and waits up to @p time_limit_ms for its reply; tag reports
 * still arriving are passed over. Only the reply's status counts, whatever its length.
 *
 * @param[in] handle the link's handle.
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the reader stopped.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p time_limit_ms is 0 (the stop is written, not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_InventoryStop(int32_t handle, uint16_t time_limit_ms);
/** @} */

/* ---- end GB: inventory -------------------------------------------------- */

/* ---- GB: tag access ----------------------------------------------------- */

/**
 * @defgroup pelta_gb_access GB/T 29768 tag access
 * @ingroup pelta
 * @brief Read, write, erase, lock and kill: a starter writes the request, a collector takes the reply.
 *
 * Starters write one frame and wait for nothing; collect the reply with the collector of the
 * table, once for each reply frame expected:
 *
 * | Starter              | Command | Collector                    |
 * |----------------------|---------|------------------------------|
 * | Pelta_GB_ReadTag()   | 0x003E  | Pelta_GB_GetReadTagResp()    |
 * | Pelta_GB_WriteTag()  | 0x003F  | Pelta_GB_GetTagResp(PELTA_CMD_GB_WRITE) |
 * | Pelta_GB_EraseTag()  | 0x0040  | Pelta_GB_GetTagResp(PELTA_CMD_GB_ERASE) |
 * | Pelta_GB_LockTag()   | 0x0041  | Pelta_GB_GetTagResp(PELTA_CMD_GB_LOCK)  |
 * | Pelta_GB_KillTag()   | 0x0042  | Pelta_GB_GetTagResp(PELTA_CMD_GB_KILL)  |
 *
 * Passwords are 4 bytes sent as they lie in memory (byte 0 first, so a password 0x12345678 is the
 * array {0x12, 0x34, 0x56, 0x78}); word addresses are in 16-bit words, sent high byte first; word
 * data are 2 bytes a word, unchanged.
 * @{
 */

/**
 * @brief Starts reading words of a GB tag.
 *
 * Writes command 0x003E with 9 payload bytes: @p option, the password, @p bank, @p address (high,
 * low), @p count. Collect the reply with Pelta_GB_GetReadTagResp().
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte, as the reader defines it.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank (the reader defines the values).
 * @param[in] address first word.
 * @param[in] count number of words, sent as given (0 included).
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                           uint16_t address, uint8_t count);
/**
 * @brief Starts writing words of a GB tag.
 *
 * Writes command 0x003F with 9 + 2 * @p count payload bytes: as Pelta_GB_ReadTag(), then the words.
 * Collect the reply with Pelta_GB_GetTagResp(PELTA_CMD_GB_WRITE).
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank.
 * @param[in] address first word.
 * @param[in] count number of words, 1..123.
 * @param[in] data 2 * @p count bytes, sent unchanged.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p data or @p password is null (tested before the link), or @p count is
 *         0 or above 123 (tested after the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count, const uint8_t* data);
/**
 * @brief Starts erasing words of a GB tag.
 *
 * Writes command 0x0040 with the payload layout of Pelta_GB_ReadTag(). Collect the reply with
 * Pelta_GB_GetTagResp(PELTA_CMD_GB_ERASE).
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank.
 * @param[in] address first word.
 * @param[in] count number of words, sent as given.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_EraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count);
/**
 * @brief Starts a lock of a GB tag.
 *
 * Writes command 0x0041 with the payload: the password, @p first, @p second, @p third. Collect
 * the reply with Pelta_GB_GetTagResp(PELTA_CMD_GB_LOCK).
 *
 * @param[in] handle the link's handle.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] first first lock byte (the reader defines the three).
 * @param[in] second second lock byte.
 * @param[in] third third lock byte.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second,
                           uint8_t third);
/**
 * @brief Starts a kill of a GB tag.
 *
 * Writes command 0x0042 with the 4-byte password. Collect the reply with
 * Pelta_GB_GetTagResp(PELTA_CMD_GB_KILL).
 *
 * @param[in] handle the link's handle.
 * @param[in] password the caller's 4-byte kill password.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_GB_KillTag(int32_t handle, const uint8_t* password);
/**
 * @brief Waits for one GB read reply.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x003E. A read reply has
 * status 0 and length n + 2w + 9: the six-byte block, n (data 6), the UII, w (data 7 + n) and
 * 2w bytes of words. A status-only frame (length 1) carries the reader's verdict.
 *
 * @param[in] handle the link's handle.
 * @param[out] record receives the tag part (254 bytes; 7 + uii_len written).
 * @param[out] count receives the word count w.
 * @param[out] data receives 2w bytes (246 bytes hold any reply).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the record, the count and the words are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record, @p count or @p data is null (tested before the link),
 *         @p time_limit_ms is 0, or a status-only frame of status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x003E failed its check byte, or is malformed (status 0
 *         without data, a non-zero status with data, a length that is not n + 2w + 9); unread
 *         input is discarded.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x12 no tag, 0x14 access
 *         denied, 0x15 past the end of the bank, 0x16 locked).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                  uint16_t time_limit_ms);
/**
 * @brief Waits for one access reply of command @p code; the same entry point as Pelta_ISO_GetTagResp().
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command @p code. An access reply
 * has status 0 and length n + 8: the six-byte block, n (data 6) and the UII of the tag that
 * answered. A status-only frame (length 1) carries the reader's verdict. Either family's codes
 * work: the function does not care which family @p code belongs to.
 *
 * @param[in] handle the link's handle.
 * @param[in] code the starter's command code: PELTA_CMD_GB_WRITE, _ERASE, _LOCK, _KILL (or an ISO one).
 * @param[out] record receives the tag part (254 bytes; 7 + uii_len written).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the record is filled: the operation succeeded on that tag.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record is null (tested before the link), @p time_limit_ms is 0, or
 *         a status-only frame of status 0x01 (malformed request).
 * @retval RC_BAD_REPLY a frame of @p code failed its check byte, or is malformed (status 0 without
 *         data, a non-zero status with data, a length that is not n + 8); unread input is discarded.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x12 no tag, 0x14 access
 *         denied, 0x15 past the end of the bank, 0x16 locked, 0x17 the tag refuses to be killed).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);
/** @} */

/* ---- end GB: tag access ------------------------------------------------- */

/* ---- GB: security and link tests ---------------------------------------- */

/**
 * @defgroup pelta_gb_security GB/T 29768 security and link tests
 * @ingroup pelta
 * @brief Sparm, MSAuth and the test transfer under the GB command codes.
 * @{
 */

/**
 * @brief Reads the GB security parameters.
 *
 * Sends command 0x0046 with no payload and waits up to 2000 ms; the reply must have length 19:
 * data 0..5 to @p first, data 6..17 to @p second.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives 6 bytes.
 * @param[out] second receives 12 bytes.
 * @retval RC_OK both blocks are filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 19.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_GB_Sparm(int32_t handle, uint8_t* first, uint8_t* second);
/**
 * @brief Runs the reader's GB MSAuth command.
 *
 * Sends command 0x0047 with no payload and waits up to 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader accepted the command.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_GB_MSAuth(int32_t handle);
/**
 * @brief GB test transfer: sends a block and two parameter bytes with a 16-bit value, and takes back a value and a block.
 *
 * Sends command 0x004A with the payload @p first, @p second, *value (high, low), @p length (high,
 * low) and the @p length bytes at @p data (length byte @p length + 6); waits up to 800 ms. The
 * reply must have length 3 or more: data 0..1 (high first) to *value, the remaining reply
 * length - 3 bytes to @p out.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first parameter byte.
 * @param[in] second second parameter byte.
 * @param[in] length number of data bytes, 0..249.
 * @param[in] data the data bytes (required even when @p length is 0).
 * @param[in,out] value in: the value to send; out: the reply's value.
 * @param[out] out receives the reply's data (252 bytes hold any reply).
 * @retval RC_OK *value and @p out are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p data, @p value or @p out is null, or @p length is above 249 (tested
 *         before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is below 3.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written; *value keeps the value sent.
 * @since 0.2
 */
PELTA_API Pelta_GB_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                             const uint8_t* data, uint16_t* value, uint8_t* out);
/** @} */

/* ---- end GB: security and link tests ------------------------------------ */

/* ---- ISO: link parameters ----------------------------------------------- */

/**
 * @defgroup pelta_iso_link ISO/IEC 18000-63 link parameters
 * @ingroup pelta
 * @brief The ISO RF parameter, select and query parameters, coil bytes, and their storing.
 *
 * Set commands wait up to 10000 ms (Pelta_ISO_SetSelectMask() 800 ms), Get commands 800 ms.
 * @{
 */

/**
 * @brief Sets one ISO RF parameter: the same exchange as Pelta_Multi_SetRFParam().
 *
 * Sends command 0x0083 with the payload @p selector, @p value, 0, 0, 0, 0 and waits up to
 * 10000 ms; the reply must have length 2 and echo @p selector.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which parameter, as the reader defines it.
 * @param[in] value the parameter's value.
 * @retval RC_OK the reader took the value.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 2, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SetRFParam(int32_t handle, uint8_t selector, uint8_t value);
/**
 * @brief Reads one ISO RF parameter: the same exchange as Pelta_Multi_GetRFParam().
 *
 * Sends command 0x0084 with the payload @p selector and waits up to 800 ms; the reply must have
 * length 7 and echo @p selector; data 1 is the value.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector which parameter.
 * @param[out] value receives the value.
 * @retval RC_OK *value is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p value is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, the reply length is not 7, or data 0 is not @p selector.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value);
/**
 * @brief Sets the ISO select parameters.
 *
 * Sends command 0x0053 with the payload lead, flag * 64 + target * 8 + action, bank, pointer
 * (high, low), mask length and (mask_bits + 7) / 8 mask bytes; waits up to 10000 ms; the reply
 * must have length 1. Flag, target and action are not range-tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] select the parameters to send.
 * @retval RC_OK the reader took the parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p select is null (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SetSelectPRM(int32_t handle, const IsoSelectParam* select);
/**
 * @brief Reads the ISO select parameters.
 *
 * Sends command 0x0054 with no payload and waits up to 800 ms; the reply length must be exactly
 * (data 5 + 7) / 8 + 7 (six fixed bytes and the mask). Unpacked as Pelta_ISO_SetSelectPRM() packs
 * it; bit 7 of data 1 is ignored.
 *
 * @param[in] handle the link's handle.
 * @param[out] select receives the parameters (42 bytes).
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p select is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length does not match its mask length.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetSelectPRM(int32_t handle, IsoSelectParam* select);
/**
 * @brief Sets the ISO select mask alone.
 *
 * Sends command 0x006B with the payload @p pointer (high, low), @p mask_bits and
 * (mask_bits + 7) / 8 bytes at @p mask; waits up to 800 ms. Any reply of status 0 is success,
 * whatever its length.
 *
 * @param[in] handle the link's handle.
 * @param[in] pointer bit pointer.
 * @param[in] mask_bits mask length in bits, 0..255.
 * @param[in] mask the mask bytes, most significant bit first (required even for 0 bits).
 * @retval RC_OK the reader took the mask.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p mask is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SetSelectMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/**
 * @brief Sets the ISO query parameters.
 *
 * Sends command 0x0055 with one byte, sel * 8 + session * 2 + target, and waits up to 10000 ms;
 * the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] query the parameters (sel 0..3, session 0..3, target 0..1).
 * @retval RC_OK the reader took the parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p query is null or a field is out of range (tested after the link),
 *         or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SetQueryPRM(int32_t handle, const QueryParam* query);
/**
 * @brief Reads the ISO query parameters.
 *
 * Sends command 0x0056 with no payload and waits up to 800 ms; the reply must have length 2;
 * data 0 is unpacked as sel = bits 4..3, session = bits 2..1, target = bit 0.
 *
 * @param[in] handle the link's handle.
 * @param[out] query receives the parameters.
 * @retval RC_OK the record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p query is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 2.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetQueryPRM(int32_t handle, QueryParam* query);
/**
 * @brief Sets the two ISO coil parameter bytes.
 *
 * Sends command 0x0057 with the payload @p first, @p second and waits up to 10000 ms; the reply
 * must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first coil byte.
 * @param[in] second second coil byte.
 * @retval RC_OK the reader took the bytes.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second);
/**
 * @brief Reads the two ISO coil parameter bytes.
 *
 * Sends command 0x0058 with no payload and waits up to 800 ms; the reply must have length 3;
 * data 0 and 1 go to the two bytes.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives the first coil byte.
 * @param[out] second receives the second coil byte.
 * @retval RC_OK both bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second);
/**
 * @brief Asks the reader to store its current ISO parameters.
 *
 * Sends command 0x005B with no payload and waits up to 10000 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader stored its parameters.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_SaveSetting(int32_t handle);
/** @} */

/* ---- end ISO: link parameters ------------------------------------------- */

/* ---- ISO: inventory ----------------------------------------------------- */

/**
 * @defgroup pelta_iso_inventory ISO/IEC 18000-63 inventory
 * @ingroup pelta
 * @brief Start, collect one tag report per call, stop.
 *
 * Call Pelta_ISO_InventoryContinue() once, Pelta_ISO_GetTagUii() as often as wanted, then
 * Pelta_ISO_InventoryStop(). The library keeps no inventory state and buffers nothing: reports
 * wait in the link's input until collected. RC_TIMEOUT from the collector only means that no
 * report came within that call's limit; call again. Any other failure carries the reader's own
 * report or a link fault. Reports not collected are lost when another request is written.
 * @{
 */

/**
 * @brief Starts an ISO inventory.
 *
 * Writes command 0x005C with the payload @p option, @p parameter (4 bytes, high first), 10 bytes
 * in all (option 0x01 and parameter 100 give BD 00 5C 05 01 00 00 00 64 81), and returns without
 * reading: collect the reports with Pelta_ISO_GetTagUii().
 *
 * @param[in] handle the link's handle.
 * @param[in] option the inventory option byte, as the reader defines it.
 * @param[in] parameter the 32-bit inventory parameter, as the reader defines it.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_ISO_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter);
/**
 * @brief Waits for one ISO tag report.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x005C. A tag report has
 * status 0 and length 12 + n, with n = data 10: two words (data 0..3, high first), the six-byte
 * block (data 4..9), n and the UII. A status-only frame (length 1) carries the reader's own report,
 * such as the end of a finite inventory.
 *
 * @param[in] handle the link's handle.
 * @param[out] record receives the report (254 bytes hold any; 11 + uii_len bytes are written).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK one report is in the record.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record is null (tested after the link), @p time_limit_ms is 0
 *         (nothing read), or a status-only frame of status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x005C failed its check byte, or is malformed (status 0
 *         without a report, a non-zero status with data, a length that is not 12 + n); unread
 *         input is discarded, so reports queued behind it are lost.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x22: a finite inventory
 *         has run all its rounds; 0x12: no tag).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms);
/**
 * @brief Stops an ISO inventory.
 *
 * Sends command 0x005D with no payload (BD 00 5D 00 E0) and waits up to @p time_limit_ms for its
 * reply; tag reports still arriving are passed over. Only the reply's status counts, whatever its
 * length.
 *
 * @param[in] handle the link's handle.
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the reader stopped.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p time_limit_ms is 0 (the stop is written, not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_InventoryStop(int32_t handle, uint16_t time_limit_ms);
/** @} */

/* ---- end ISO: inventory ------------------------------------------------- */

/* ---- ISO: tag access ---------------------------------------------------- */

/**
 * @defgroup pelta_iso_access ISO/IEC 18000-63 tag access
 * @ingroup pelta
 * @brief Read, write, lock and kill: a starter writes the request, a collector takes the reply.
 *
 * | Starter               | Command | Collector                                 |
 * |-----------------------|---------|-------------------------------------------|
 * | Pelta_ISO_ReadTag()   | 0x005E  | Pelta_ISO_GetReadTagResp()                |
 * | Pelta_ISO_WriteTag()  | 0x005F  | Pelta_ISO_GetTagResp(PELTA_CMD_ISO_WRITE) |
 * | Pelta_ISO_LockTag()   | 0x0060  | Pelta_ISO_GetTagResp(PELTA_CMD_ISO_LOCK)  |
 * | Pelta_ISO_KillTag()   | 0x0061  | Pelta_ISO_GetTagResp(PELTA_CMD_ISO_KILL)  |
 *
 * The tag that answers is the one the select parameters single out (@ref pelta_iso_link).
 * Passwords are 4 bytes sent as they lie in memory (byte 0 first: a password 0x12345678 is the
 * array {0x12, 0x34, 0x56, 0x78}); word addresses count 16-bit words and are sent high byte first;
 * word data are 2 bytes a word, unchanged. Banks are 0 reserved (kill and access passwords), 1 UII,
 * 2 TID, 3 user.
 * @{
 */

/**
 * @brief Starts reading words of an ISO tag.
 *
 * Writes command 0x005E with 9 payload bytes: @p option, the password, @p bank, @p address (high,
 * low), @p count (14 bytes in all). Collect the reply with Pelta_ISO_GetReadTagResp().
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte, as the reader defines it.
 * @param[in] password the caller's 4-byte access password (zeros when the tag has none).
 * @param[in] bank memory bank, 0..3.
 * @param[in] address first word.
 * @param[in] count number of words, sent as given; the reader decides what it accepts.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_ISO_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                            uint16_t address, uint8_t count);
/**
 * @brief Starts writing words of an ISO tag.
 *
 * Writes command 0x005F with 9 + 2 * @p count payload bytes: as Pelta_ISO_ReadTag(), then the
 * words. Collect the reply with Pelta_ISO_GetTagResp(PELTA_CMD_ISO_WRITE).
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank, 0..3.
 * @param[in] address first word.
 * @param[in] count number of words, 1..123.
 * @param[in] data 2 * @p count bytes, sent unchanged.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p data or @p password is null (tested before the link), or @p count is
 *         0 or above 123 (tested after the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_ISO_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                             uint16_t address, uint8_t count, const uint8_t* data);
/**
 * @brief Starts a lock of an ISO tag.
 *
 * Writes command 0x0060 with the payload: the password, @p first, @p second (11 bytes in all).
 * Collect the reply with Pelta_ISO_GetTagResp(PELTA_CMD_ISO_LOCK).
 *
 * @param[in] handle the link's handle.
 * @param[in] password the caller's 4-byte access password (the tag must be secured by it).
 * @param[in] first first lock byte, as the reader defines it.
 * @param[in] second second lock byte, as the reader defines it.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_ISO_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second);
/**
 * @brief Starts a kill of an ISO tag.
 *
 * Writes command 0x0061 with the 4-byte password (9 bytes in all). Collect the reply with
 * Pelta_ISO_GetTagResp(PELTA_CMD_ISO_KILL).
 *
 * @param[in] handle the link's handle.
 * @param[in] password the caller's 4-byte kill password.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password is null (tested before the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_ISO_KillTag(int32_t handle, const uint8_t* password);
/**
 * @brief Waits for one ISO read reply.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x005E. A read reply has
 * status 0 and length n + 2w + 9: the six-byte block, n (data 6), the UII, w (data 7 + n) and
 * 2w bytes of words. A status-only frame (length 1) carries the reader's verdict.
 *
 * @param[in] handle the link's handle.
 * @param[out] record receives the tag part (254 bytes; 7 + uii_len written).
 * @param[out] count receives the word count w.
 * @param[out] data receives 2w bytes (246 bytes hold any reply).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the record, the count and the words are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record, @p count or @p data is null (tested before the link),
 *         @p time_limit_ms is 0, or a status-only frame of status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x005E failed its check byte, or is malformed (status 0
 *         without data, a non-zero status with data, a length that is not n + 2w + 9); unread
 *         input is discarded.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x12 no tag, 0x14 access
 *         denied, 0x15 past the end of the bank, 0x16 locked).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                   uint16_t time_limit_ms);
/**
 * @brief Waits for one access reply of command @p code (write, lock, kill of either family).
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command @p code. An access reply
 * has status 0 and length n + 8: the six-byte block, n (data 6) and the UII of the tag that
 * answered. A status-only frame (length 1) carries the reader's verdict. Pelta_GB_GetTagResp() is
 * the same entry point.
 *
 * @param[in] handle the link's handle.
 * @param[in] code the starter's command code: PELTA_CMD_ISO_WRITE, _LOCK, _KILL (or a GB one).
 * @param[out] record receives the tag part (254 bytes; 7 + uii_len written).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK the record is filled: the operation succeeded on that tag.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p record is null (tested before the link), @p time_limit_ms is 0, or
 *         a status-only frame of status 0x01 (malformed request).
 * @retval RC_BAD_REPLY a frame of @p code failed its check byte, or is malformed (status 0 without
 *         data, a non-zero status with data, a length that is not n + 8); unread input is discarded.
 * @retval RC_DEVICE_STATUS_nn a status-only frame with a mapped status (0x12 no tag, 0x14 access
 *         denied, 0x15 past the end of the bank, 0x16 locked, 0x17 the tag refuses to be killed).
 * @retval 1..255 a status-only frame with a status the library does not map.
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);
/** @} */

/* ---- end ISO: tag access ------------------------------------------------ */

/* ---- ISO: block operations ---------------------------------------------- */

/**
 * @defgroup pelta_iso_block ISO/IEC 18000-63 block operations
 * @ingroup pelta
 * @brief Block write, block erase and block permalock: exchanges whose reply carries a tag error byte.
 *
 * The device status comes first: a non-zero status is reported and the tag error byte is not
 * looked at. Otherwise tag error 0xFF means success, a known tag error gives its RC_TAG_ code, and
 * an unknown one comes back as its own positive value.
 * @{
 */

/**
 * @brief Writes words of an ISO tag in one exchange.
 *
 * Sends command 0x0062 with the payload @p option, the password, @p bank, @p address (high, low),
 * *count (high, low) and 2 * *count bytes at @p data; waits up to 20 * *count + 1500 ms. A reply
 * of status 0 must have length 4 (reported count, tag error byte); a reply of another status
 * length 3 (reported count).
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank, 0..3.
 * @param[in] address first word.
 * @param[in,out] count in: number of words, 1..122; out: the count the reply reports, or 0.
 * @param[in] data 2 * *count bytes, sent unchanged.
 * @retval RC_OK tag error 0xFF: the words are written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p count, @p data or @p password is null (tested before the link),
 *         *count is 0 or above 122 (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length does not fit its status.
 * @retval RC_TAG_OTHER_ERROR..RC_TAG_ERROR_83 the tag's error byte (RC_TAG_MEMORY_LOCKED for 0x04,
 *         RC_TAG_INSUFFICIENT_PRIVILEGES for 0x02, ...).
 * @rc_link
 * @rc_status
 * @par On failure
 * Once the request has been sent, *count is set to the count the reply reports, or to 0 when the
 * exchange or the reply length failed. An argument failure leaves *count untouched.
 * @since 0.2
 */
PELTA_API Pelta_ISO_BlockWriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count, const uint8_t* data);
/**
 * @brief Erases words of an ISO tag in one exchange.
 *
 * Sends command 0x0063 with the payload @p option, the password, @p bank, @p address (high, low),
 * *count (high, low) and waits up to 1500 ms; the reply must have length 4 whatever its status
 * (reported count, tag error byte).
 *
 * @param[in] handle the link's handle.
 * @param[in] option the option byte.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] bank memory bank, 0..3.
 * @param[in] address first word.
 * @param[in,out] count in: number of words, 1 or more; out: the count the reply reports, or 0.
 * @retval RC_OK tag error 0xFF: the words are erased.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p count or @p password is null (tested before the link), *count is 0
 *         (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 4.
 * @retval RC_TAG_OTHER_ERROR..RC_TAG_ERROR_83 the tag's error byte.
 * @rc_link
 * @rc_status
 * @par On failure
 * Once the request has been sent, *count is set to the count the reply reports, or to 0 when the
 * exchange or the reply length failed. An argument failure leaves *count untouched.
 * @since 0.2
 */
PELTA_API Pelta_ISO_BlockEraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count);
/**
 * @brief Reads or sets the permanent lock bits of blocks of an ISO tag.
 *
 * Sends command 0x0064 with the payload: the password, (flag & 1) * 4 + (bank & 3), pointer
 * (high, low), range, and, when flag is non-zero, the 2 * range mask bytes (length byte 8, or
 * 2 * range + 8); waits up to 1500 ms. The reply holds the tag error byte (data 0), a byte that
 * must be 0 (data 1) and, from data 2, the lock bits (reply length - 3 bytes).
 *
 * @param[in] handle the link's handle.
 * @param[in] password the caller's 4-byte access password.
 * @param[in] param the request: flag 0 reads, 1 sets; range at most 123 when setting.
 * @param[out] out_byte set to 0 once the request has been sent.
 * @param[out] out_data receives the lock bits of the reply (252 bytes hold any reply); also written
 *        when the reply carries a device status with data.
 * @retval RC_OK tag error 0xFF.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p password or @p param is null, or in read mode @p out_byte or
 *         @p out_data is null (tested before the link); in set mode a null output or a range above
 *         123 (tested after the link); data 1 of the reply is not 0; or @st01.
 * @retval RC_BAD_REPLY @chk, or a status-0 reply without its tag error byte.
 * @retval RC_TAG_OTHER_ERROR..RC_TAG_ERROR_83 the tag's error byte.
 * @rc_link
 * @rc_status
 * @par On failure
 * Once the request has been sent, *out_byte is 0; @p out_data holds the reply's bytes from data 2
 * whenever the reply had length 3 or more and data 1 was 0.
 * @since 0.2
 */
PELTA_API Pelta_ISO_BlockPermalock(int32_t handle, const uint8_t* password, const PermalockParam* param,
                                   uint8_t* out_byte, uint8_t* out_data);
/** @} */

/* ---- end ISO: block operations ------------------------------------------ */

/* ---- ISO: security and link tests --------------------------------------- */

/**
 * @defgroup pelta_iso_security ISO/IEC 18000-63 security and link tests
 * @ingroup pelta
 * @brief Sparm, MSAuth and the test transfer under the ISO command codes.
 * @{
 */

/**
 * @brief Reads the ISO security parameters.
 *
 * Sends command 0x0067 with no payload and waits up to 2000 ms; the reply must have length 19:
 * data 0..5 to @p first, data 6..17 to @p second.
 *
 * @param[in] handle the link's handle.
 * @param[out] first receives 6 bytes.
 * @param[out] second receives 12 bytes.
 * @retval RC_OK both blocks are filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p first or @p second is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 19.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_ISO_Sparm(int32_t handle, uint8_t* first, uint8_t* second);
/**
 * @brief Runs the reader's ISO MSAuth command.
 *
 * Sends command 0x0068 with no payload and waits up to 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader accepted the command.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_ISO_MSAuth(int32_t handle);
/**
 * @brief ISO test transfer: sends a block and two parameter bytes with a 16-bit value, and takes back a value and a block.
 *
 * Sends command 0x006A with the payload @p first, @p second, *value (high, low), @p length (high,
 * low) and the @p length bytes at @p data (length byte @p length + 6); waits up to 800 ms. The
 * reply must have length 3 or more: data 0..1 (high first) to *value, the remaining reply
 * length - 3 bytes to @p out.
 *
 * @param[in] handle the link's handle.
 * @param[in] first first parameter byte.
 * @param[in] second second parameter byte.
 * @param[in] length number of data bytes, 0..249.
 * @param[in] data the data bytes (required even when @p length is 0).
 * @param[in,out] value in: the value to send; out: the reply's value.
 * @param[out] out receives the reply's data (252 bytes hold any reply).
 * @retval RC_OK *value and @p out are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p data, @p value or @p out is null, or @p length is above 249 (tested
 *         before the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is below 3.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written; *value keeps the value sent.
 * @since 0.2
 */
PELTA_API Pelta_ISO_TestTrans(int32_t handle, uint8_t first, uint8_t second, uint16_t length,
                              const uint8_t* data, uint16_t* value, uint8_t* out);
/** @} */

/* ---- end ISO: security and link tests ----------------------------------- */

/* ---- CP: SJC calibration ------------------------------------------------ */

/**
 * @defgroup pelta_cp SJC calibration
 * @ingroup pelta
 * @brief Initialisation, sensitivity test, query, and the manual and automatic SJC runs.
 *
 * Pelta_CP_AutoSJC() starts a run whose data frames (command 0x00C9) are collected one per
 * Pelta_CP_GetSJCData() call; another request in between discards the frames not yet collected.
 * Nothing collects the replies of Pelta_CP_ManuSJC().
 * @{
 */

/**
 * @brief Initialises the reader's SJC calibration.
 *
 * Sends command 0x00C1 with no payload and waits up to 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader accepted the command.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_CP_Init(int32_t handle);
/**
 * @brief Runs the sensitivity test in mode 0, 1 or 2.
 *
 * Sends command 0x00C2 (mode 0, 14 payload bytes: bits 23..0 of first, second, third, fourth,
 * fifth, sixth, seventh, each high byte first) or 0x00C3 / 0x00C4 (modes 1 and 2, 12 payload
 * bytes: the low byte of first, then the same fields); waits up to 1500 ms. The reply must have
 * length 15 in every mode; its 14 data bytes fill @p result as SensTestResult describes.
 *
 * @param[in] handle the link's handle.
 * @param[in] mode 0, 1 or 2.
 * @param[in] param the settings to send.
 * @param[out] result receives the decoded reply.
 * @retval RC_OK *result is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p param or @p result is null (tested before the link), @p mode is
 *         above 2 (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 15.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_CP_SensTest(int32_t handle, uint8_t mode, const SensTestParam* param, SensTestResult* result);
/**
 * @brief Runs an SJC query of kind 0, 1 or 2.
 *
 * Sends command 0x00C5, 0x00C6 or 0x00C7 (by @p kind) with 11 payload bytes: @p selector; the
 * three host-order 16-bit values at @p block offsets 2, 4 and 6, each high byte first; @p block
 * byte 8; @p b1, @p b2, @p b3. Waits up to 1500 ms; the reply must have length
 * @p expected_length + 1, and its data are copied to @p result.
 *
 * @param[in] handle the link's handle.
 * @param[in] kind 0, 1 or 2.
 * @param[in] selector the selector byte.
 * @param[in] block the caller's 9-byte parameter block (bytes 0 and 1 are not read).
 * @param[in] b1 first further byte.
 * @param[in] b2 second further byte.
 * @param[in] b3 third further byte.
 * @param[in] expected_length 3 for kind 0, 5 for kinds 1 and 2.
 * @param[out] result receives @p expected_length bytes.
 * @retval RC_OK @p result is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p kind is above 2 (tested before the link), @p block or @p result is
 *         null or @p expected_length is wrong for @p kind (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not @p expected_length + 1.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_CP_Query(int32_t handle, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1,
                         uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result);
/**
 * @brief Starts a manual SJC run.
 *
 * Writes command 0x00C8 with the 4 bytes at @p block (9 bytes in all) and awaits nothing.
 *
 * @param[in] handle the link's handle.
 * @param[in] block the caller's 4-byte SJC parameter block.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p block is null (tested after the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_CP_ManuSJC(int32_t handle, const uint8_t* block);
/**
 * @brief Starts the automatic SJC run.
 *
 * Writes command 0x00C9 with the 4 bytes at @p block (9 bytes in all) and awaits nothing: collect
 * the run's data frames with Pelta_CP_GetSJCData().
 *
 * @param[in] handle the link's handle.
 * @param[in] block the caller's 4-byte SJC parameter block.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p block is null (tested after the link).
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_CP_AutoSJC(int32_t handle, const uint8_t* block);
/**
 * @brief Waits for one SJC data frame.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x00C9. With status 0 and
 * length L of 2 or more, data 0 goes to record->first, L - 2 to record->count and the following
 * L - 2 data bytes to record->data.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector 0 or 1; tested, with no further effect.
 * @param[out] record receives the frame (255 bytes).
 * @param[in] time_limit_ms limit of the wait in ms, 1 or more.
 * @retval RC_OK *record is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p selector is above 1, @p time_limit_ms is negative or @p record is
 *         null (tested before the link), @p time_limit_ms is 0 (nothing read), or a frame of
 *         status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x00C9 failed its check byte, or has status 0 without
 *         its first data byte; unread input is discarded.
 * @rc_status
 * @rc_recv
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_CP_GetSJCData(int32_t handle, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms);
/** @} */

/* ---- end CP: SJC calibration -------------------------------------------- */

/* ---- TEST: register access and watches ---------------------------------- */

/**
 * @defgroup pelta_test_regs Register access and watches
 * @ingroup pelta
 * @brief The test shell, register batches, and the CR, Int and FIFO watches.
 *
 * The watches live in the reader: a set command gives a watch its 16-bit setting, a switch
 * command turns it off (0) or on (1), and the read command returns its records. The library
 * imposes no order on these calls. Set and switch commands test only the reply's status.
 * @{
 */

/**
 * @brief Enters the reader's test shell.
 *
 * Sends command 0x00D1 with no payload and waits up to 1500 ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the reader is in its test shell.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_EnterShell(int32_t handle);
/**
 * @brief Reads and writes a batch of registers in one exchange.
 *
 * Sends command 0x00D2 with the payload @p count, then each entry in its wire form: 7 bytes (op,
 * address, value, value) when bit 0 of op is set, else 5 bytes (op, address, value), numbers high
 * byte first. Waits up to 2000 ms; the reply must have length 3 or more: data 0 to result->first,
 * data 1 to result->second, the remaining reply length - 3 bytes to result->data.
 *
 * @param[in] handle the link's handle.
 * @param[in] count number of entries, 0 or more, as long as the payload fits 255 bytes.
 * @param[in] entries @p count caller-owned entries.
 * @param[out] result receives the reply.
 * @retval RC_OK *result is filled.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p entries or @p result is null, or the batch exceeds 255 payload
 *         bytes (nothing sent), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is below 3.
 * @rc_link
 * @rc_status
 * @par On failure
 * An argument or handle failure clears result->first and result->second when @p result is not
 * null; any later failure leaves the record as it was.
 * @since 0.2
 */
PELTA_API Pelta_TEST_BatchReadWriteRegs(int32_t handle, uint8_t count, const RegEntry* entries,
                                        RegBatchResult* result);
/**
 * @brief Gives the CR watch its 16-bit setting.
 *
 * Sends command 0x00D3 with the payload @p setting (high, low) and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the watch setting.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SetWatchCR(int32_t handle, uint16_t setting);
/**
 * @brief Switches the CR watch, passing its setting too.
 *
 * Sends command 0x00D4 with the payload @p setting (high, low), @p on and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the watch setting.
 * @param[in] on 0 or 1.
 * @retval RC_OK the reader took the switch.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p on is above 1 (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SwitchWatchCR(int32_t handle, uint16_t setting, uint8_t on);
/**
 * @brief Reads the CR watch's log.
 *
 * Sends command 0x00D5 with the payload *count (the capacity) and waits up to 800 ms. The reply's
 * data are a 16-bit header value (data 0..1), the record count c (data 2) and c records of 6
 * bytes, decoded as CrLogRecord describes.
 *
 * @param[in] handle the link's handle.
 * @param[out] header receives the header value.
 * @param[in,out] count in: the capacity of @p records, 0..62; out: the number of records delivered.
 * @param[out] records the caller's array of at least *count elements.
 * @retval RC_OK *header, *count and c records are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM a null pointer or a capacity above 62 (tested before the link), or @st01.
 * @retval RC_BUFFER_TOO_SMALL the reader reports more records than the capacity.
 * @retval RC_BAD_REPLY @chk, or the reply is shorter than its header or its c records.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written; *count keeps the capacity.
 * @since 0.2
 */
PELTA_API Pelta_TEST_ReadCRLog(int32_t handle, uint16_t* header, uint8_t* count, CrLogRecord* records);
/**
 * @brief Gives the Int watch its 16-bit setting.
 *
 * Sends command 0x00D6 with the payload @p setting (high, low) and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the watch setting.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SetWatchInt(int32_t handle, uint16_t setting);
/**
 * @brief Switches the Int watch.
 *
 * Sends command 0x00D7 with the payload @p on and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] on 0 or 1.
 * @retval RC_OK the reader took the switch.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p on is above 1 (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SwitchWatchInt(int32_t handle, uint8_t on);
/**
 * @brief Reads the Int watch's status records.
 *
 * Sends command 0x00D8 with the payload *count (the capacity) and waits up to 800 ms. The reply's
 * data are a 16-bit header value (data 0..1), the record count c (data 2) and c records of 4
 * bytes, decoded as IntStatusRecord describes.
 *
 * @param[in] handle the link's handle.
 * @param[out] header receives the header value.
 * @param[in,out] count in: the capacity of @p records, 0..62; out: the number of records delivered.
 * @param[out] records the caller's array of at least *count elements.
 * @retval RC_OK *header, *count and c records are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM a null pointer or a capacity above 62 (tested before the link), or @st01.
 * @retval RC_BUFFER_TOO_SMALL the reader reports more records than the capacity.
 * @retval RC_BAD_REPLY @chk, or the reply is shorter than its header or its c records.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written; *count keeps the capacity.
 * @since 0.2
 */
PELTA_API Pelta_TEST_ReadIntStatus(int32_t handle, uint16_t* header, uint8_t* count,
                                   IntStatusRecord* records);
/**
 * @brief Gives the FIFO watch its 16-bit setting.
 *
 * Sends command 0x00D9 with the payload @p setting (high, low) and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the watch setting.
 * @retval RC_OK the reader took the setting.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SetWatchFifo(int32_t handle, uint16_t setting);
/**
 * @brief Switches the FIFO watch.
 *
 * Sends command 0x00DA with the payload @p on and waits up to 800 ms.
 *
 * @param[in] handle the link's handle.
 * @param[in] on 0 or 1.
 * @retval RC_OK the reader took the switch.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p on is above 1 (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SwitchWatchFifo(int32_t handle, uint8_t on);
/**
 * @brief Reads the FIFO watch.
 *
 * Sends command 0x00DB with the payload *count (the capacity) and waits up to 800 ms. The reply's
 * data are a 32-bit header value that travels least significant byte first (data 0..3), the byte
 * count c (data 4) and c bytes.
 *
 * @param[in] handle the link's handle.
 * @param[out] header receives the header value (data 0 is its least significant byte).
 * @param[in,out] count in: the capacity of @p data, 0..255; out: the number of bytes delivered.
 * @param[out] data the caller's buffer of at least *count bytes.
 * @retval RC_OK *header, *count and c bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM a null pointer (tested before the link), or @st01.
 * @retval RC_BUFFER_TOO_SMALL the reader reports more bytes than the capacity.
 * @retval RC_BAD_REPLY @chk, or the reply is shorter than its header or its c bytes.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written; *count keeps the capacity.
 * @since 0.2
 */
PELTA_API Pelta_TEST_ReadFifo(int32_t handle, uint32_t* header, uint8_t* count, uint8_t* data);
/** @} */

/* ---- end TEST: register access and watches ------------------------------ */

/* ---- TEST: device log --------------------------------------------------- */

/**
 * @defgroup pelta_test_log Device log
 * @ingroup pelta
 * @brief Sizing the reader's log and reading it out frame by frame.
 *
 * Pelta_TEST_ReadLog() starts a read-out; each Pelta_TEST_GetReadLogResp() call takes one frame.
 * The library does not know how many frames a read-out has: the caller decides when it is complete
 * (for example when a wait times out). Another request in between discards the frames not yet
 * collected.
 * @{
 */

/**
 * @brief Sets the reader's log length.
 *
 * Sends command 0x00DC with the payload @p length (high, low) and waits up to 800 ms; only the
 * reply's status is tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] length the log length, in the reader's unit.
 * @retval RC_OK the reader took the length.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SetLogLen(int32_t handle, uint16_t length);
/**
 * @brief Starts a read-out of the reader's log.
 *
 * Writes command 0x00DD with no payload (BD 00 DD 00 60) and awaits nothing: collect the frames
 * with Pelta_TEST_GetReadLogResp().
 *
 * @param[in] handle the link's handle.
 * @retval RC_OK the request was written.
 * @rc_handle
 * @rc_send
 * @since 0.2
 */
PELTA_API Pelta_TEST_ReadLog(int32_t handle);
/**
 * @brief Waits for one log read-out frame.
 *
 * Sends nothing; waits up to @p time_limit_ms for one frame of command 0x00DD. With status 0 its
 * data are a count byte c (data 0) and c log bytes.
 *
 * @param[in] handle the link's handle.
 * @param[out] count receives c (set to 0 first).
 * @param[out] buffer receives the c log bytes (255 bytes hold any frame).
 * @param[in] time_limit_ms limit of the wait in ms, 1..65535.
 * @retval RC_OK *count and c bytes are set (c may be 0).
 * @rc_handle
 * @retval RC_INVALID_PARAM @p count or @p buffer is null (tested before the link),
 *         @p time_limit_ms is 0 (nothing read), or a frame of status 0x01.
 * @retval RC_BAD_REPLY a frame of command 0x00DD failed its check byte, or carries fewer bytes
 *         than it counts; unread input is discarded.
 * @rc_status
 * @rc_recv
 * @par On failure
 * After the argument tests every failure leaves *count at 0 and @p buffer untouched.
 * @since 0.2
 */
PELTA_API Pelta_TEST_GetReadLogResp(int32_t handle, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms);
/** @} */

/* ---- end TEST: device log ----------------------------------------------- */

/* ---- TEST: RF test modes ------------------------------------------------ */

/**
 * @defgroup pelta_test_rf RF test modes
 * @ingroup pelta
 * @brief Factory RF tests: select and RF power switches, continuous transmission, raw test
 * commands, measurement tests and the power-scale bytes.
 *
 * No value range is tested; the values and results are the reader firmware's.
 * @{
 */

/**
 * @brief Sets the reader's select switch.
 *
 * Sends command 0x00DE with the payload @p value and waits up to 800 ms; only the reply's status
 * is tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] value the select value.
 * @retval RC_OK the reader took the value.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SwitchSelect(int32_t handle, uint8_t value);
/**
 * @brief Transmits continuously for a while.
 *
 * Sends command 0x00DF with the payload @p duration_ms (high, low), @p second, @p third and waits
 * for the reply for @p duration_ms + 100 ms, and at least 800 ms; only the reply's status is
 * tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] duration_ms how long to transmit, 0..65535 ms.
 * @param[in] second second parameter byte.
 * @param[in] third third parameter byte.
 * @retval RC_OK the transmission ran.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_ContinueSendData(int32_t handle, uint16_t duration_ms, uint8_t second, uint8_t third);
/**
 * @brief Sends raw test command 1.
 *
 * Sends command 0x00E1 with the @p length bytes at @p payload and waits up to 800 ms; only the
 * reply's status is tested.
 *
 * @param[in] handle the link's handle.
 * @param[in] length payload length, 0..255.
 * @param[in] payload the payload bytes (not null, even when @p length is 0).
 * @retval RC_OK status 0.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p payload is null (tested before the link), or @st01.
 * @retval RC_BAD_REPLY @chk.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_Test1(int32_t handle, uint8_t length, const uint8_t* payload);
/**
 * @brief Sends raw test command 2 and takes back its reply's data.
 *
 * Sends command 0x00E2 with the @p length bytes at @p payload and waits up to 800 ms; the reply
 * must have length 1 or more; its reply length - 1 data bytes are handed back.
 *
 * @param[in] handle the link's handle.
 * @param[in] length payload length, 0..255.
 * @param[in] payload the payload bytes (not null, even when @p length is 0).
 * @param[in,out] reply_length in: the capacity of @p reply (up to 254); out: the reply's data size.
 * @param[out] reply receives the reply's data.
 * @retval RC_OK the data are in @p reply, their size in *reply_length.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p payload, @p reply_length or @p reply is null (tested before the
 *         link); the reply is larger than the capacity (*reply_length then holds the size
 *         needed); or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is 0.
 * @rc_link
 * @rc_status
 * @par On failure
 * Nothing is written, except *reply_length when the reply is larger than the capacity.
 * @since 0.2
 */
PELTA_API Pelta_TEST_Test2(int32_t handle, uint8_t length, const uint8_t* payload, uint8_t* reply_length,
                           uint8_t* reply);
/**
 * @brief Runs the transmit-power test.
 *
 * Sends command 0x00E3 with the payload @p setting and waits up to @p time_limit_ms; the reply
 * must have length 2; data 0 is the measured byte.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the test setting.
 * @param[in] time_limit_ms limit of the wait in ms, 1 or more.
 * @param[out] result receives the measured byte.
 * @retval RC_OK *result is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p result is null (tested after the link), @p time_limit_ms is below 1
 *         (sent, not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 2.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_TEST_TestTxPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint8_t* result);
/**
 * @brief Runs the SJC test.
 *
 * Sends command 0x00E4 with no payload and waits up to @p time_limit_ms; the reply must have
 * length 5; data 0..3 go to *r0..*r3.
 *
 * @param[in] handle the link's handle.
 * @param[in] time_limit_ms limit of the wait in ms, 1 or more.
 * @param[out] r0 receives data 0.
 * @param[out] r1 receives data 1.
 * @param[out] r2 receives data 2.
 * @param[out] r3 receives data 3.
 * @retval RC_OK the four bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM a null pointer (tested after the link), @p time_limit_ms below 1 (sent,
 *         not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 5.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_TEST_TestSJC(int32_t handle, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2,
                             uint8_t* r3);
/**
 * @brief Runs the frequency-configuration test.
 *
 * Sends command 0x00E5 with the payload @p config (4 bytes, high first) and waits up to
 * @p time_limit_ms; the reply must have length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] config the 32-bit configuration value.
 * @param[in] time_limit_ms limit of the wait in ms, 1 or more.
 * @retval RC_OK status 0.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p time_limit_ms below 1 (sent, not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_TestFreqCfg(int32_t handle, uint32_t config, int32_t time_limit_ms);
/**
 * @brief Runs the BL-power test.
 *
 * Sends command 0x00E6 with the payload @p setting and waits up to @p time_limit_ms; the reply
 * must have length 3; data 0 * 256 + data 1 is the measured value.
 *
 * @param[in] handle the link's handle.
 * @param[in] setting the test setting.
 * @param[in] time_limit_ms limit of the wait in ms, 1 or more.
 * @param[out] result receives the measured 16-bit value.
 * @retval RC_OK *result is set.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p result is null (tested after the link), @p time_limit_ms below 1
 *         (sent, not awaited), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 3.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_TEST_TestBlPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint16_t* result);
/**
 * @brief Switches the RF power.
 *
 * Sends command 0x00E8 with the payload @p value and waits up to 800 ms; the reply must have
 * length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] value the reader's switch value.
 * @retval RC_OK the reader took the value.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_SwitchRfPower(int32_t handle, uint8_t value);
/**
 * @brief Reads the six power-scale bytes.
 *
 * Sends command 0x00FA with no payload and waits up to 800 ms; the reply must have length 7;
 * data 0..5 go to *s0..*s5.
 *
 * @param[in] handle the link's handle.
 * @param[out] s0 receives data 0.
 * @param[out] s1 receives data 1.
 * @param[out] s2 receives data 2.
 * @param[out] s3 receives data 3.
 * @param[out] s4 receives data 4.
 * @param[out] s5 receives data 5.
 * @retval RC_OK the six bytes are set.
 * @rc_handle
 * @retval RC_INVALID_PARAM a null pointer (tested after the link), or @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 7.
 * @rc_link
 * @rc_status
 * @no_write
 * @since 0.2
 */
PELTA_API Pelta_TEST_PowerScaleGet(int32_t handle, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3,
                                   uint8_t* s4, uint8_t* s5);
/**
 * @brief Writes the six power-scale bytes.
 *
 * Sends command 0x00F9 with the payload @p s0..@p s5 and waits up to 800 ms; the reply must have
 * length 1.
 *
 * @param[in] handle the link's handle.
 * @param[in] s0 first scale byte.
 * @param[in] s1 second scale byte.
 * @param[in] s2 third scale byte.
 * @param[in] s3 fourth scale byte.
 * @param[in] s4 fifth scale byte.
 * @param[in] s5 sixth scale byte.
 * @retval RC_OK the reader took the bytes.
 * @rc_handle
 * @retval RC_INVALID_PARAM @st01.
 * @retval RC_BAD_REPLY @chk, or the reply length is not 1.
 * @rc_link
 * @rc_status
 * @since 0.2
 */
PELTA_API Pelta_TEST_PowerScaleSet(int32_t handle, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4,
                                   uint8_t s5);
/** @} */

/* ---- end TEST: RF test modes -------------------------------------------- */

/* ---- TEST: sensitivity capture ------------------------------------------ */

/**
 * @defgroup pelta_test_sens Sensitivity capture
 * @ingroup pelta
 * @brief The reader's sensitivity test, captured into a file the caller names.
 * @{
 */

/**
 * @brief Runs the sensitivity test and captures every reply frame's data into a file.
 *
 * Opens (or creates) @p file_name for writing, without truncating it and without sharing, then
 * sends command 0x00E7 with the payload @p selector, @p value (4 bytes, high first) and waits up
 * to @p time_limit_ms for each reply frame. A frame's status 1 means more frames follow, 0 that it
 * is the last; the data bytes of every frame (reply length - 1 each) are written to the file in
 * order, with nothing between them. The file is closed on every path.
 *
 * @param[in] handle the link's handle.
 * @param[in] selector the test selector.
 * @param[in] value the 32-bit test value.
 * @param[in] time_limit_ms limit of the wait for each frame in ms, 1 or more.
 * @param[in] file_name NUL-terminated UTF-16 file name (pelta_char16_t).
 * @retval RC_OK the last frame arrived and every byte was written.
 * @rc_handle
 * @retval RC_INVALID_PARAM @p file_name is null or the file cannot be opened or is held elsewhere
 *         (tested after the link; nothing sent), @p time_limit_ms below 1, or a frame of status 0x01.
 * @retval RC_SYSTEM_ERROR the last frame arrived but a file write had failed (the capture went on
 *         to the last frame).
 * @retval RC_BAD_REPLY a frame failed its check byte, or has reply length 0.
 * @retval RC_DEVICE_STATUS_nn a frame carried a mapped status other than 0 and 1.
 * @retval 1..255 a frame carried a status the library does not map.
 * @retval RC_TIMEOUT a frame did not arrive within @p time_limit_ms.
 * @retval RC_WRITE_FAILED the request was not written whole.
 * @retval RC_READ_FAILED the link failed while waiting, or the TCP peer closed the connection.
 * @retval RC_NOT_CONNECTED the TCP socket is not connected.
 * @retval RC_CONNECTION_RESET the reader reset the TCP connection.
 * @par On failure
 * The file keeps the data of the frames that arrived before the failure (and any older content
 * past them, since it is not truncated).
 * @since 0.2
 */
PELTA_API Pelta_TEST_TestSensitivity(int32_t handle, uint8_t selector, uint32_t value, int32_t time_limit_ms,
                                     const pelta_char16_t* file_name);
/** @} */

/* ---- end TEST: sensitivity capture -------------------------------------- */

#endif /* PELTA_H */
