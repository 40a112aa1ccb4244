/**
 * @file session.h
 * @brief Reader sessions: many readers in one process, each with its own link, lock and cancel.
 *
 * @defgroup pelta_sessions Reader sessions
 * @brief A second C interface beside pelta.h, in its own library (libpelta-session.so.0,
 * pelta-session.dll; CMake target pelta::session, pkg-config pelta-session).
 *
 * A session is one link to one reader, opened from a link string:
 * - `tcp://HOST[:PORT]`: a host name, an IPv4 address, or an IPv6 address in brackets
 *   (`tcp://[::1]:4001`); the default port is 4001. Every address of a host name is tried in turn
 *   within the connect limit.
 * - `serial:COMn`, or `serial:DEVICE` with a device path (`serial:/dev/ttyUSB0`,
 *   `serial:/dev/serial/by-id/...`; on Windows `serial:\\.\COM12`). A device path is opened as it
 *   stands; a COMn name maps to a device as in Pelta_GRL_OpenDevice().
 *
 * Every operation of pelta.h but the opens and the close is a session function with the same
 * arguments after the session in place of the handle, and the same frames, result codes, time
 * limits and mends: the two interfaces run the same engine code. docs/session-mapping.md lists the
 * compatible name of each. The records and result codes are pelta.h's; PELTA_CANCELLED is the
 * session's own.
 *
 * @par Threads
 * Calls on one session are serialised by the session's lock, as calls of the compatible interface
 * are. Calls on different sessions run in parallel: sessions share no mutable state. The
 * compatible interface in the same process is a link of its own and is not disturbed.
 *
 * @par Memory
 * pelta_session_open() allocates the session in one piece (about 75 KB: the frame and receive
 * buffers of both channels); no call allocates after that. Resolving a host name is the system
 * resolver's work and may allocate inside it; a numeric address does not.
 *
 * @par Cancel
 * pelta_session_cancel() from any thread ends the wait of the call in progress on the session at
 * once (well within 50 ms), whatever wait it is in, with PELTA_CANCELLED: a reply or report wait,
 * a read wait with no limit of the caller's, a settling pause, a handshake byte of the firmware
 * update. The session stays open and works for the next call. A cancel while no call runs has no
 * effect. Bytes of a reply that was cut short may still arrive; the next command's write discards
 * input that has not been read, and a collector hunts past them.
 *
 * @example multi_inventory.c
 * @{
 */
#ifndef PELTA_SESSION_H
#define PELTA_SESSION_H

#include "pelta.h"

#if defined(_WIN32)
#if defined(PELTA_SESSION_BUILDING)
#define PELTA_SESSION_EXPORT
#else
#define PELTA_SESSION_EXPORT __declspec(dllimport)
#endif
#else
/** The linkage of every session function: __declspec(dllimport) on Windows unless the library itself is built, default visibility elsewhere. */
#define PELTA_SESSION_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define PELTA_SESSION_EXTERN extern "C" PELTA_SESSION_EXPORT
#else
/** C linkage and PELTA_SESSION_EXPORT. */
#define PELTA_SESSION_EXTERN extern PELTA_SESSION_EXPORT
#endif
/** Declares a session function: C linkage, PELTA_SESSION_EXPORT, an int32_t result code, PELTA_CALL. */
#define PELTA_SESSION_API PELTA_SESSION_EXTERN int32_t PELTA_CALL

/** The call's wait was ended by pelta_session_cancel() or pelta_session_close(); the session
 *  API's own result code, beside those of pelta.h. */
#define PELTA_CANCELLED (-232)

/** The session's own default TCP port. */
#define PELTA_DEFAULT_PORT 4001
/** The connect limit when the options give none, in ms. */
#define PELTA_DEFAULT_CONNECT_LIMIT_MS 3000

/** One link to one reader. Opaque; pelta_session_open() makes it, pelta_session_close() frees it. */
typedef struct pelta_session pelta_session;

/**
 * Options of pelta_session_open(). Zero-initialise the record and set only what you need: a zero
 * field takes its default. Set @c size to sizeof(pelta_session_options).
 */
typedef struct pelta_session_options {
    uint32_t size;             /**< sizeof(pelta_session_options), so that later fields can be added */
    uint32_t connect_limit_ms; /**< TCP: the limit of the connection, all addresses of the name together; 0: 3000 */
    uint32_t baud;             /**< serial: 1200 to 921600 (a standard rate); 0: 115200 */
    uint8_t data_bits;         /**< serial: 5 to 8; 0: 8 */
    char parity;               /**< serial: 'N', 'E' or 'O'; 0: 'N' */
    uint8_t stop_bits;         /**< serial: 1 or 2; 0: 2 */
    uint8_t reserved;          /**< 0 */
    /** TCP: the socket's receive buffer (SO_RCVBUF) in bytes, set before it connects, so that the
     *  window offered to the reader is sized by it from the start; 0: the system's. A small buffer
     *  bounds what waits in the link behind a slow consumer. The system may round it (Linux
     *  doubles it and applies its minimum). A record of the earlier 16-byte layout leaves it 0. */
    uint32_t receive_buffer_bytes;
} pelta_session_options;

/** A link string of the form tcp://HOST[:PORT], as pelta_link_parse() reports it. */
#define PELTA_LINK_TCP 1
/** A link string of the form serial:COMn or serial:DEVICE, as pelta_link_parse() reports it. */
#define PELTA_LINK_SERIAL 2

/** pelta_link_parse(): the string is no link at all (no tcp:// or serial: in front). */
#define PELTA_LINK_FAULT_FORM 1
/** pelta_link_parse(): the host is empty, no host name, no IPv4 address, or no IPv6 address in
 *  brackets; or the link carries a user, a path or a query. */
#define PELTA_LINK_FAULT_HOST 2
/** pelta_link_parse(): the port is not a decimal number from 1 to 65535. */
#define PELTA_LINK_FAULT_PORT 3
/** pelta_link_parse(): the serial name is neither COM and a non-zero number nor a device path. */
#define PELTA_LINK_FAULT_SERIAL 4

/** A link string taken apart by pelta_link_parse(). */
typedef struct pelta_link_parts {
    int32_t kind;      /**< PELTA_LINK_TCP or PELTA_LINK_SERIAL; 0 for a string that is no link */
    int32_t fault;     /**< 0, or the part at fault: a PELTA_LINK_FAULT_ value */
    uint16_t port;     /**< TCP: the port, 4001 when the string names none */
    char host[256];    /**< TCP: the host name or address, without brackets */
    char device[256];  /**< serial: the COMn name or the device path */
} pelta_link_parts;

/**
 * @brief Takes a link string apart, without opening anything.
 * @param[in] text `tcp://HOST[:PORT]`, `serial:COMn` or `serial:DEVICE`.
 * @param[out] link receives the parts on success.
 * @retval RC_OK the string is well formed.
 * @retval RC_INVALID_PARAM @p link is null, or @p text is null or not one of the forms, with
 *         @c fault naming the part: an empty host, a host that is neither a host name nor an
 *         IPv4 address, an IPv6 address without brackets, a user, path or query; a port that is
 *         not 1 to 65535; a serial name that is neither COM and a non-zero number nor a device
 *         path; a name longer than 255 bytes. A URL's empty path ("tcp://host:4001/") is taken.
 * @since 0.3
 */
PELTA_SESSION_API pelta_link_parse(const char* text, pelta_link_parts* link);

/**
 * @brief Opens a session on a link string.
 * @param[in] link see the forms above.
 * @param[in] options NULL for the defaults, or the connect limit, the TCP receive buffer and the
 *            serial settings.
 * @param[out] session receives the new session on success; untouched on failure.
 * @retval RC_OK the link is open.
 * @retval RC_INVALID_PARAM @p link or @p session is null, the string is malformed, or an option is
 *         out of range; nothing is opened.
 * @retval RC_SYSTEM_ERROR no memory for the session, a name that does not resolve, a refused
 *         connection.
 * @retval RC_TIMEOUT no connection within the connect limit.
 * @retval RC_OPEN_FAILED the serial device does not exist, is not a terminal, or is held.
 * @par On failure
 * Nothing is held: no memory, socket or port.
 * @since 0.3
 */
PELTA_SESSION_API pelta_session_open(const char* link, const pelta_session_options* options,
                                     pelta_session** session);

/**
 * @brief Closes the session and frees everything it holds.
 *
 * A call waiting on the session in another thread ends with PELTA_CANCELLED first, and calls
 * queued behind it for the session's lock return RC_INVALID_HANDLE. The session is freed only
 * once no call is inside it. As with free(), the program must start no call on the session (a
 * cancel included) once the close has begun, and must not use the pointer after it returns.
 * @param[in,out] s the session.
 * @retval RC_OK closed.
 * @retval RC_INVALID_HANDLE @p s is null, or its close has already begun in another thread.
 * @since 0.3
 */
PELTA_SESSION_API pelta_session_close(pelta_session* s);

/**
 * @brief Ends the wait of the call in progress on @p s with PELTA_CANCELLED; from any thread.
 *
 * On POSIX systems it is async-signal-safe (an atomic store and a write to a pipe), so that a
 * SIGINT handler may cancel the collectors of every session.
 * @param[in,out] s the session.
 * @retval RC_OK the cancel is raised (also when no call was waiting: it then has no effect).
 * @retval RC_INVALID_HANDLE @p s is null.
 * @since 0.3
 */
PELTA_SESSION_API pelta_session_cancel(pelta_session* s);

/**
 * @brief The sentence for a result code, as Pelta_ResultText() gives it, PELTA_CANCELLED included,
 * for bindings that cannot use the header's inline function.
 * @param[in] rc any value a pelta or session function returned.
 * @return a static string; never NULL.
 * @since 0.3
 */
PELTA_SESSION_EXTERN const char* PELTA_CALL pelta_result_text(int32_t rc);

/**
 * @brief Collects every ISO tag report that is already waiting, up to @p max, in one call.
 *
 * Waits up to @p time_limit_ms for the first report, as pelta_iso_get_tag_uii() does; then takes
 * the reports that have arrived whole behind it without waiting again. A status-only frame (the
 * end of a finite inventory) or a malformed frame after the first report ends the burst: the
 * reports before it are returned with RC_OK, and the next call reports it.
 *
 * @param[in,out] s the session.
 * @param[out] records room for @p max reports.
 * @param[in] max 1 or more.
 * @param[out] count receives the number of reports written, also on failure (0 then).
 * @param[in] time_limit_ms limit of the wait for the first report, 1..65535.
 * @retval RC_OK 1 to @p max reports are in @p records.
 * @retval others as pelta_iso_get_tag_uii() for the first report; @p max 0 or a null pointer:
 *         RC_INVALID_PARAM.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_tag_uiis(pelta_session* s, TagUiiRecord* records, uint32_t max, uint32_t* count,
                                         uint16_t time_limit_ms);
/**
 * @brief The GB twin of pelta_iso_get_tag_uiis(), over the reports of pelta_gb_get_tag_uii().
 * @param[in,out] s the session.
 * @param[out] records room for @p max reports.
 * @param[in] max 1 or more.
 * @param[out] count receives the number of reports written, also on failure (0 then).
 * @param[in] time_limit_ms limit of the wait for the first report, 1..65535.
 * @return as pelta_iso_get_tag_uiis().
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_tag_uiis(pelta_session* s, TagUiiRecord* records, uint32_t max, uint32_t* count,
                                        uint16_t time_limit_ms);

/**
 * @name Session forms of the compatible functions
 * Each takes the session where its compatible form takes the handle, and otherwise the same
 * arguments with the same meaning: see the compatible function for frames, results and limits.
 * @{
 */
/* BEGIN GENERATED: src/session/generate.py */
/**
 * @brief Reads the reader's identity.
 * The session form of Pelta_GRL_GetInfo().
 * @param[in,out] s the session.
 * @param[out] info as for Pelta_GRL_GetInfo().
 * @return the results of Pelta_GRL_GetInfo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_info(pelta_session* s, ReaderInfo* info);
/**
 * @brief Reads the reader's 16-bit status word.
 * The session form of Pelta_GRL_GetDeviceSta().
 * @param[in,out] s the session.
 * @param[out] status as for Pelta_GRL_GetDeviceSta().
 * @return the results of Pelta_GRL_GetDeviceSta(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_device_sta(pelta_session* s, uint16_t* status);
/**
 * @brief Asks the reader to reboot.
 * The session form of Pelta_GRL_RebootDevice().
 * @param[in,out] s the session.
 * @return the results of Pelta_GRL_RebootDevice(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_reboot_device(pelta_session* s);
/**
 * @brief Runs one firmware-update step chosen by @p sub.
 * The session form of Pelta_GRL_Update().
 * @param[in,out] s the session.
 * @param[in] sub as for Pelta_GRL_Update().
 * @param[in] length as for Pelta_GRL_Update().
 * @param[in] data as for Pelta_GRL_Update().
 * @param[in] time_limit_ms as for Pelta_GRL_Update().
 * @return the results of Pelta_GRL_Update(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_update(pelta_session* s, uint8_t sub, uint16_t length, const uint8_t* data, uint16_t time_limit_ms);
/**
 * @brief Waits for one update report from the reader and answers it.
 * The session form of Pelta_GRL_RecvUpdate().
 * @param[in,out] s the session.
 * @param[out] code as for Pelta_GRL_RecvUpdate().
 * @param[out] value as for Pelta_GRL_RecvUpdate().
 * @param[in] time_limit_ms as for Pelta_GRL_RecvUpdate().
 * @return the results of Pelta_GRL_RecvUpdate(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_recv_update(pelta_session* s, uint8_t* code, uint8_t* value, uint16_t time_limit_ms);
/**
 * @brief Sets the two transmit power bytes.
 * The session form of Pelta_GRL_SetRFPower().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_GRL_SetRFPower().
 * @param[in] second as for Pelta_GRL_SetRFPower().
 * @return the results of Pelta_GRL_SetRFPower(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_rf_power(pelta_session* s, uint8_t first, uint8_t second);
/**
 * @brief Reads the two transmit power bytes.
 * The session form of Pelta_GRL_GetRFPower().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_GRL_GetRFPower().
 * @param[out] second as for Pelta_GRL_GetRFPower().
 * @return the results of Pelta_GRL_GetRFPower(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_rf_power(pelta_session* s, uint8_t* first, uint8_t* second);
/**
 * @brief Sets the frequency plan.
 * The session form of Pelta_GRL_SetFreq().
 * @param[in,out] s the session.
 * @param[in] freq as for Pelta_GRL_SetFreq().
 * @return the results of Pelta_GRL_SetFreq(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_freq(pelta_session* s, const FreqParam* freq);
/**
 * @brief Reads the frequency plan.
 * The session form of Pelta_GRL_GetFreq().
 * @param[in,out] s the session.
 * @param[out] freq as for Pelta_GRL_GetFreq().
 * @return the results of Pelta_GRL_GetFreq(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_freq(pelta_session* s, FreqParam* freq);
/**
 * @brief Sets the antenna and reads back the antenna the reader reports.
 * The session form of Pelta_GRL_SetAntenna().
 * @param[in,out] s the session.
 * @param[in,out] antenna as for Pelta_GRL_SetAntenna().
 * @return the results of Pelta_GRL_SetAntenna(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_antenna(pelta_session* s, uint8_t* antenna);
/**
 * @brief Reads the antenna byte.
 * The session form of Pelta_GRL_GetAntenna().
 * @param[in,out] s the session.
 * @param[out] antenna as for Pelta_GRL_GetAntenna().
 * @return the results of Pelta_GRL_GetAntenna(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_antenna(pelta_session* s, uint8_t* antenna);
/**
 * @brief Sets the modulation byte.
 * The session form of Pelta_GRL_SetModu().
 * @param[in,out] s the session.
 * @param[in] modulation as for Pelta_GRL_SetModu().
 * @return the results of Pelta_GRL_SetModu(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_modu(pelta_session* s, uint8_t modulation);
/**
 * @brief Reads the modulation byte.
 * The session form of Pelta_GRL_GetModu().
 * @param[in,out] s the session.
 * @param[out] modulation as for Pelta_GRL_GetModu().
 * @return the results of Pelta_GRL_GetModu(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_modu(pelta_session* s, uint8_t* modulation);
/**
 * @brief Sets the air-interface protocol type byte.
 * The session form of Pelta_GRL_SetRFIDType().
 * @param[in,out] s the session.
 * @param[in] type as for Pelta_GRL_SetRFIDType().
 * @return the results of Pelta_GRL_SetRFIDType(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_rfid_type(pelta_session* s, uint8_t type);
/**
 * @brief Reads the air-interface protocol type byte.
 * The session form of Pelta_GRL_GetRFIDType().
 * @param[in,out] s the session.
 * @param[out] type as for Pelta_GRL_GetRFIDType().
 * @return the results of Pelta_GRL_GetRFIDType(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_rfid_type(pelta_session* s, uint8_t* type);
/**
 * @brief Sets the duty cycle.
 * The session form of Pelta_GRL_SetDuty().
 * @param[in,out] s the session.
 * @param[in] duty as for Pelta_GRL_SetDuty().
 * @param[in] word as for Pelta_GRL_SetDuty().
 * @return the results of Pelta_GRL_SetDuty(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_duty(pelta_session* s, uint8_t duty, uint32_t word);
/**
 * @brief Reads the duty cycle.
 * The session form of Pelta_GRL_GetDuty().
 * @param[in,out] s the session.
 * @param[out] duty as for Pelta_GRL_GetDuty().
 * @param[out] word as for Pelta_GRL_GetDuty().
 * @return the results of Pelta_GRL_GetDuty(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_duty(pelta_session* s, uint8_t* duty, uint32_t* word);
/**
 * @brief Sets the two temperature bytes.
 * The session form of Pelta_GRL_SetTemperature().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_GRL_SetTemperature().
 * @param[in] second as for Pelta_GRL_SetTemperature().
 * @return the results of Pelta_GRL_SetTemperature(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_temperature(pelta_session* s, uint8_t first, uint8_t second);
/**
 * @brief Reads the two temperature bytes.
 * The session form of Pelta_GRL_GetTemperature().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_GRL_GetTemperature().
 * @param[out] second as for Pelta_GRL_GetTemperature().
 * @return the results of Pelta_GRL_GetTemperature(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_temperature(pelta_session* s, uint8_t* first, uint8_t* second);
/**
 * @brief Sets the sleep time.
 * The session form of Pelta_GRL_SetSleepTime().
 * @param[in,out] s the session.
 * @param[in] sleep_time as for Pelta_GRL_SetSleepTime().
 * @param[in] option as for Pelta_GRL_SetSleepTime().
 * @return the results of Pelta_GRL_SetSleepTime(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_sleep_time(pelta_session* s, uint16_t sleep_time, uint8_t option);
/**
 * @brief Reads the sleep time.
 * The session form of Pelta_GRL_GetSleepTime().
 * @param[in,out] s the session.
 * @param[out] sleep_time as for Pelta_GRL_GetSleepTime().
 * @return the results of Pelta_GRL_GetSleepTime(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_sleep_time(pelta_session* s, uint16_t* sleep_time);
/**
 * @brief Has the reader store its current settings.
 * The session form of Pelta_GRL_SaveSetting().
 * @param[in,out] s the session.
 * @return the results of Pelta_GRL_SaveSetting(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_save_setting(pelta_session* s);
/**
 * @brief Has the reader bring back its stored settings.
 * The session form of Pelta_GRL_RestoreSetting().
 * @param[in,out] s the session.
 * @return the results of Pelta_GRL_RestoreSetting(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_restore_setting(pelta_session* s);
/**
 * @brief RF IC register entry: tests its arguments and the link, and exchanges nothing.
 * The session form of Pelta_GRL_GetRFIcReg() and Pelta_GRL_SetRFIcReg().
 * @param[in,out] s the session.
 * @param[in] reg as for Pelta_GRL_GetRFIcReg().
 * @param[in] flag as for Pelta_GRL_GetRFIcReg().
 * @return the results of Pelta_GRL_GetRFIcReg(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_rf_ic_reg(pelta_session* s, void* reg, uint8_t flag);
/**
 * @brief Sets the reader's network settings.
 * The session form of Pelta_GRL_SetNetworkInfo().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_GRL_SetNetworkInfo().
 * @param[in] second as for Pelta_GRL_SetNetworkInfo().
 * @param[in] third as for Pelta_GRL_SetNetworkInfo().
 * @param[in] fourth as for Pelta_GRL_SetNetworkInfo().
 * @return the results of Pelta_GRL_SetNetworkInfo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_set_network_info(pelta_session* s, uint32_t first, uint32_t second, uint32_t third, uint16_t fourth);
/**
 * @brief Reads the reader's network settings.
 * The session form of Pelta_GRL_GetNetworkInfo().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_GRL_GetNetworkInfo().
 * @param[out] second as for Pelta_GRL_GetNetworkInfo().
 * @param[out] third as for Pelta_GRL_GetNetworkInfo().
 * @param[out] fourth as for Pelta_GRL_GetNetworkInfo().
 * @return the results of Pelta_GRL_GetNetworkInfo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_get_network_info(pelta_session* s, uint32_t* first, uint32_t* second, uint32_t* third, uint16_t* fourth);
/**
 * @brief Sets a select/sort rule.
 * The session form of Pelta_GRL_SelectOrSortSet().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_GRL_SelectOrSortSet().
 * @param[in] param as for Pelta_GRL_SelectOrSortSet().
 * @return the results of Pelta_GRL_SelectOrSortSet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_select_or_sort_set(pelta_session* s, uint8_t selector, const SelectSortParam* param);
/**
 * @brief Reads a select/sort rule.
 * The session form of Pelta_GRL_SelectOrSortGet().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_GRL_SelectOrSortGet().
 * @param[out] param as for Pelta_GRL_SelectOrSortGet().
 * @return the results of Pelta_GRL_SelectOrSortGet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_select_or_sort_get(pelta_session* s, uint8_t selector, SelectSortParam* param);
/**
 * @brief Sets a query configuration.
 * The session form of Pelta_GRL_QueryCfgSet().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_GRL_QueryCfgSet().
 * @param[in] config as for Pelta_GRL_QueryCfgSet().
 * @return the results of Pelta_GRL_QueryCfgSet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_query_cfg_set(pelta_session* s, uint8_t selector, const uint8_t* config);
/**
 * @brief Reads a query configuration.
 * The session form of Pelta_GRL_QueryCfgGet().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_GRL_QueryCfgGet().
 * @param[out] config as for Pelta_GRL_QueryCfgGet().
 * @return the results of Pelta_GRL_QueryCfgGet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_grl_query_cfg_get(pelta_session* s, uint8_t selector, uint8_t* config);
/**
 * @brief Sets one RF parameter.
 * The session form of Pelta_Multi_SetRFParam().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_Multi_SetRFParam().
 * @param[in] value as for Pelta_Multi_SetRFParam().
 * @return the results of Pelta_Multi_SetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_multi_set_rf_param(pelta_session* s, uint8_t selector, uint8_t value);
/**
 * @brief Reads one RF parameter.
 * The session form of Pelta_Multi_GetRFParam().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_Multi_GetRFParam().
 * @param[out] value as for Pelta_Multi_GetRFParam().
 * @return the results of Pelta_Multi_GetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_multi_get_rf_param(pelta_session* s, uint8_t selector, uint8_t* value);
/**
 * @brief Sets the GB RF parameter block.
 * The session form of Pelta_GB_SetRFParam().
 * @param[in,out] s the session.
 * @param[in] block as for Pelta_GB_SetRFParam().
 * @return the results of Pelta_GB_SetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_set_rf_param(pelta_session* s, const uint8_t* block);
/**
 * @brief Reads the GB RF parameter block.
 * The session form of Pelta_GB_GetRFParam().
 * @param[in,out] s the session.
 * @param[out] block as for Pelta_GB_GetRFParam().
 * @return the results of Pelta_GB_GetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_rf_param(pelta_session* s, uint8_t* block);
/**
 * @brief Sets the GB sort parameters.
 * The session form of Pelta_GB_SetSortPRM().
 * @param[in,out] s the session.
 * @param[in] sort as for Pelta_GB_SetSortPRM().
 * @return the results of Pelta_GB_SetSortPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_set_sort_prm(pelta_session* s, const GbSortParam* sort);
/**
 * @brief Reads the GB sort parameters.
 * The session form of Pelta_GB_GetSortPRM().
 * @param[in,out] s the session.
 * @param[out] sort as for Pelta_GB_GetSortPRM().
 * @return the results of Pelta_GB_GetSortPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_sort_prm(pelta_session* s, GbSortParam* sort);
/**
 * @brief Sets the GB sort mask alone.
 * The session form of Pelta_GB_SetSortMask().
 * @param[in,out] s the session.
 * @param[in] pointer as for Pelta_GB_SetSortMask().
 * @param[in] mask_bits as for Pelta_GB_SetSortMask().
 * @param[in] mask as for Pelta_GB_SetSortMask().
 * @return the results of Pelta_GB_SetSortMask(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_set_sort_mask(pelta_session* s, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/**
 * @brief Sets the GB query parameters.
 * The session form of Pelta_GB_SetQueryPRM().
 * @param[in,out] s the session.
 * @param[in] query as for Pelta_GB_SetQueryPRM().
 * @return the results of Pelta_GB_SetQueryPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_set_query_prm(pelta_session* s, const QueryParam* query);
/**
 * @brief Reads the GB query parameters.
 * The session form of Pelta_GB_GetQueryPRM().
 * @param[in,out] s the session.
 * @param[out] query as for Pelta_GB_GetQueryPRM().
 * @return the results of Pelta_GB_GetQueryPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_query_prm(pelta_session* s, QueryParam* query);
/**
 * @brief Sets the three GB coil parameter bytes.
 * The session form of Pelta_GB_SetCoilPRM().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_GB_SetCoilPRM().
 * @param[in] second as for Pelta_GB_SetCoilPRM().
 * @param[in] third as for Pelta_GB_SetCoilPRM().
 * @return the results of Pelta_GB_SetCoilPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_set_coil_prm(pelta_session* s, uint8_t first, uint8_t second, uint8_t third);
/**
 * @brief Reads the three GB coil parameter bytes.
 * The session form of Pelta_GB_GetCoilPRM().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_GB_GetCoilPRM().
 * @param[out] second as for Pelta_GB_GetCoilPRM().
 * @param[out] third as for Pelta_GB_GetCoilPRM().
 * @return the results of Pelta_GB_GetCoilPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_coil_prm(pelta_session* s, uint8_t* first, uint8_t* second, uint8_t* third);
/**
 * @brief Asks the reader to store its current GB parameters.
 * The session form of Pelta_GB_SaveSetting().
 * @param[in,out] s the session.
 * @return the results of Pelta_GB_SaveSetting(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_save_setting(pelta_session* s);
/**
 * @brief Starts a GB inventory.
 * The session form of Pelta_GB_InventoryContinue().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_GB_InventoryContinue().
 * @param[in] parameter as for Pelta_GB_InventoryContinue().
 * @return the results of Pelta_GB_InventoryContinue(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_inventory_continue(pelta_session* s, uint8_t option, uint32_t parameter);
/**
 * @brief Waits for one GB tag report.
 * The session form of Pelta_GB_GetTagUii().
 * @param[in,out] s the session.
 * @param[out] record as for Pelta_GB_GetTagUii().
 * @param[in] time_limit_ms as for Pelta_GB_GetTagUii().
 * @return the results of Pelta_GB_GetTagUii(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_tag_uii(pelta_session* s, TagUiiRecord* record, uint16_t time_limit_ms);
/**
 * @brief Stops a GB inventory.
 * The session form of Pelta_GB_InventoryStop().
 * @param[in,out] s the session.
 * @param[in] time_limit_ms as for Pelta_GB_InventoryStop().
 * @return the results of Pelta_GB_InventoryStop(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_inventory_stop(pelta_session* s, uint16_t time_limit_ms);
/**
 * @brief Starts reading words of a GB tag.
 * The session form of Pelta_GB_ReadTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_GB_ReadTag().
 * @param[in] password as for Pelta_GB_ReadTag().
 * @param[in] bank as for Pelta_GB_ReadTag().
 * @param[in] address as for Pelta_GB_ReadTag().
 * @param[in] count as for Pelta_GB_ReadTag().
 * @return the results of Pelta_GB_ReadTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_read_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
/**
 * @brief Starts writing words of a GB tag.
 * The session form of Pelta_GB_WriteTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_GB_WriteTag().
 * @param[in] password as for Pelta_GB_WriteTag().
 * @param[in] bank as for Pelta_GB_WriteTag().
 * @param[in] address as for Pelta_GB_WriteTag().
 * @param[in] count as for Pelta_GB_WriteTag().
 * @param[in] data as for Pelta_GB_WriteTag().
 * @return the results of Pelta_GB_WriteTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data);
/**
 * @brief Starts erasing words of a GB tag.
 * The session form of Pelta_GB_EraseTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_GB_EraseTag().
 * @param[in] password as for Pelta_GB_EraseTag().
 * @param[in] bank as for Pelta_GB_EraseTag().
 * @param[in] address as for Pelta_GB_EraseTag().
 * @param[in] count as for Pelta_GB_EraseTag().
 * @return the results of Pelta_GB_EraseTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_erase_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
/**
 * @brief Starts a lock of a GB tag.
 * The session form of Pelta_GB_LockTag().
 * @param[in,out] s the session.
 * @param[in] password as for Pelta_GB_LockTag().
 * @param[in] first as for Pelta_GB_LockTag().
 * @param[in] second as for Pelta_GB_LockTag().
 * @param[in] third as for Pelta_GB_LockTag().
 * @return the results of Pelta_GB_LockTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_lock_tag(pelta_session* s, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third);
/**
 * @brief Starts a kill of a GB tag.
 * The session form of Pelta_GB_KillTag().
 * @param[in,out] s the session.
 * @param[in] password as for Pelta_GB_KillTag().
 * @return the results of Pelta_GB_KillTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_kill_tag(pelta_session* s, const uint8_t* password);
/**
 * @brief Waits for one GB read reply.
 * The session form of Pelta_GB_GetReadTagResp().
 * @param[in,out] s the session.
 * @param[out] record as for Pelta_GB_GetReadTagResp().
 * @param[out] count as for Pelta_GB_GetReadTagResp().
 * @param[out] data as for Pelta_GB_GetReadTagResp().
 * @param[in] time_limit_ms as for Pelta_GB_GetReadTagResp().
 * @return the results of Pelta_GB_GetReadTagResp(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_get_read_tag_resp(pelta_session* s, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms);
/**
 * @brief Reads the GB security parameters.
 * The session form of Pelta_GB_Sparm().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_GB_Sparm().
 * @param[out] second as for Pelta_GB_Sparm().
 * @return the results of Pelta_GB_Sparm(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_sparm(pelta_session* s, uint8_t* first, uint8_t* second);
/**
 * @brief Runs the reader's GB MSAuth command.
 * The session form of Pelta_GB_MSAuth().
 * @param[in,out] s the session.
 * @return the results of Pelta_GB_MSAuth(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_ms_auth(pelta_session* s);
/**
 * @brief GB test transfer: sends a block and two parameter bytes with a 16-bit value, and takes back a value and a block.
 * The session form of Pelta_GB_TestTrans().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_GB_TestTrans().
 * @param[in] second as for Pelta_GB_TestTrans().
 * @param[in] length as for Pelta_GB_TestTrans().
 * @param[in] data as for Pelta_GB_TestTrans().
 * @param[in,out] value as for Pelta_GB_TestTrans().
 * @param[out] out as for Pelta_GB_TestTrans().
 * @return the results of Pelta_GB_TestTrans(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_gb_test_trans(pelta_session* s, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out);
/**
 * @brief Sets one ISO RF parameter: the same exchange as Pelta_Multi_SetRFParam().
 * The session form of Pelta_ISO_SetRFParam().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_ISO_SetRFParam().
 * @param[in] value as for Pelta_ISO_SetRFParam().
 * @return the results of Pelta_ISO_SetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_set_rf_param(pelta_session* s, uint8_t selector, uint8_t value);
/**
 * @brief Reads one ISO RF parameter: the same exchange as Pelta_Multi_GetRFParam().
 * The session form of Pelta_ISO_GetRFParam().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_ISO_GetRFParam().
 * @param[out] value as for Pelta_ISO_GetRFParam().
 * @return the results of Pelta_ISO_GetRFParam(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_rf_param(pelta_session* s, uint8_t selector, uint8_t* value);
/**
 * @brief Sets the ISO select parameters.
 * The session form of Pelta_ISO_SetSelectPRM().
 * @param[in,out] s the session.
 * @param[in] select as for Pelta_ISO_SetSelectPRM().
 * @return the results of Pelta_ISO_SetSelectPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_set_select_prm(pelta_session* s, const IsoSelectParam* select);
/**
 * @brief Reads the ISO select parameters.
 * The session form of Pelta_ISO_GetSelectPRM().
 * @param[in,out] s the session.
 * @param[out] select as for Pelta_ISO_GetSelectPRM().
 * @return the results of Pelta_ISO_GetSelectPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_select_prm(pelta_session* s, IsoSelectParam* select);
/**
 * @brief Sets the ISO select mask alone.
 * The session form of Pelta_ISO_SetSelectMask().
 * @param[in,out] s the session.
 * @param[in] pointer as for Pelta_ISO_SetSelectMask().
 * @param[in] mask_bits as for Pelta_ISO_SetSelectMask().
 * @param[in] mask as for Pelta_ISO_SetSelectMask().
 * @return the results of Pelta_ISO_SetSelectMask(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_set_select_mask(pelta_session* s, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask);
/**
 * @brief Sets the ISO query parameters.
 * The session form of Pelta_ISO_SetQueryPRM().
 * @param[in,out] s the session.
 * @param[in] query as for Pelta_ISO_SetQueryPRM().
 * @return the results of Pelta_ISO_SetQueryPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_set_query_prm(pelta_session* s, const QueryParam* query);
/**
 * @brief Reads the ISO query parameters.
 * The session form of Pelta_ISO_GetQueryPRM().
 * @param[in,out] s the session.
 * @param[out] query as for Pelta_ISO_GetQueryPRM().
 * @return the results of Pelta_ISO_GetQueryPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_query_prm(pelta_session* s, QueryParam* query);
/**
 * @brief Sets the two ISO coil parameter bytes.
 * The session form of Pelta_ISO_SetCoilPRM().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_ISO_SetCoilPRM().
 * @param[in] second as for Pelta_ISO_SetCoilPRM().
 * @return the results of Pelta_ISO_SetCoilPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_set_coil_prm(pelta_session* s, uint8_t first, uint8_t second);
/**
 * @brief Reads the two ISO coil parameter bytes.
 * The session form of Pelta_ISO_GetCoilPRM().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_ISO_GetCoilPRM().
 * @param[out] second as for Pelta_ISO_GetCoilPRM().
 * @return the results of Pelta_ISO_GetCoilPRM(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_coil_prm(pelta_session* s, uint8_t* first, uint8_t* second);
/**
 * @brief Asks the reader to store its current ISO parameters.
 * The session form of Pelta_ISO_SaveSetting().
 * @param[in,out] s the session.
 * @return the results of Pelta_ISO_SaveSetting(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_save_setting(pelta_session* s);
/**
 * @brief Starts an ISO inventory.
 * The session form of Pelta_ISO_InventoryContinue().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_ISO_InventoryContinue().
 * @param[in] parameter as for Pelta_ISO_InventoryContinue().
 * @return the results of Pelta_ISO_InventoryContinue(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_inventory_continue(pelta_session* s, uint8_t option, uint32_t parameter);
/**
 * @brief Waits for one ISO tag report.
 * The session form of Pelta_ISO_GetTagUii().
 * @param[in,out] s the session.
 * @param[out] record as for Pelta_ISO_GetTagUii().
 * @param[in] time_limit_ms as for Pelta_ISO_GetTagUii().
 * @return the results of Pelta_ISO_GetTagUii(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_tag_uii(pelta_session* s, TagUiiRecord* record, uint16_t time_limit_ms);
/**
 * @brief Stops an ISO inventory.
 * The session form of Pelta_ISO_InventoryStop().
 * @param[in,out] s the session.
 * @param[in] time_limit_ms as for Pelta_ISO_InventoryStop().
 * @return the results of Pelta_ISO_InventoryStop(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_inventory_stop(pelta_session* s, uint16_t time_limit_ms);
/**
 * @brief Starts reading words of an ISO tag.
 * The session form of Pelta_ISO_ReadTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_ISO_ReadTag().
 * @param[in] password as for Pelta_ISO_ReadTag().
 * @param[in] bank as for Pelta_ISO_ReadTag().
 * @param[in] address as for Pelta_ISO_ReadTag().
 * @param[in] count as for Pelta_ISO_ReadTag().
 * @return the results of Pelta_ISO_ReadTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_read_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count);
/**
 * @brief Starts writing words of an ISO tag.
 * The session form of Pelta_ISO_WriteTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_ISO_WriteTag().
 * @param[in] password as for Pelta_ISO_WriteTag().
 * @param[in] bank as for Pelta_ISO_WriteTag().
 * @param[in] address as for Pelta_ISO_WriteTag().
 * @param[in] count as for Pelta_ISO_WriteTag().
 * @param[in] data as for Pelta_ISO_WriteTag().
 * @return the results of Pelta_ISO_WriteTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data);
/**
 * @brief Starts a lock of an ISO tag.
 * The session form of Pelta_ISO_LockTag().
 * @param[in,out] s the session.
 * @param[in] password as for Pelta_ISO_LockTag().
 * @param[in] first as for Pelta_ISO_LockTag().
 * @param[in] second as for Pelta_ISO_LockTag().
 * @return the results of Pelta_ISO_LockTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_lock_tag(pelta_session* s, const uint8_t* password, uint8_t first, uint8_t second);
/**
 * @brief Starts a kill of an ISO tag.
 * The session form of Pelta_ISO_KillTag().
 * @param[in,out] s the session.
 * @param[in] password as for Pelta_ISO_KillTag().
 * @return the results of Pelta_ISO_KillTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_kill_tag(pelta_session* s, const uint8_t* password);
/**
 * @brief Waits for one ISO read reply.
 * The session form of Pelta_ISO_GetReadTagResp().
 * @param[in,out] s the session.
 * @param[out] record as for Pelta_ISO_GetReadTagResp().
 * @param[out] count as for Pelta_ISO_GetReadTagResp().
 * @param[out] data as for Pelta_ISO_GetReadTagResp().
 * @param[in] time_limit_ms as for Pelta_ISO_GetReadTagResp().
 * @return the results of Pelta_ISO_GetReadTagResp(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_get_read_tag_resp(pelta_session* s, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms);
/**
 * @brief Waits for one access reply of command @p code (write, lock, kill of either family).
 * The session form of Pelta_ISO_GetTagResp() and Pelta_GB_GetTagResp().
 * @param[in,out] s the session.
 * @param[in] code as for Pelta_ISO_GetTagResp().
 * @param[out] record as for Pelta_ISO_GetTagResp().
 * @param[in] time_limit_ms as for Pelta_ISO_GetTagResp().
 * @return the results of Pelta_ISO_GetTagResp(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_get_tag_resp(pelta_session* s, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms);
/**
 * @brief Writes words of an ISO tag in one exchange.
 * The session form of Pelta_ISO_BlockWriteTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_ISO_BlockWriteTag().
 * @param[in] password as for Pelta_ISO_BlockWriteTag().
 * @param[in] bank as for Pelta_ISO_BlockWriteTag().
 * @param[in] address as for Pelta_ISO_BlockWriteTag().
 * @param[in,out] count as for Pelta_ISO_BlockWriteTag().
 * @param[in] data as for Pelta_ISO_BlockWriteTag().
 * @return the results of Pelta_ISO_BlockWriteTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_block_write_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count, const uint8_t* data);
/**
 * @brief Erases words of an ISO tag in one exchange.
 * The session form of Pelta_ISO_BlockEraseTag().
 * @param[in,out] s the session.
 * @param[in] option as for Pelta_ISO_BlockEraseTag().
 * @param[in] password as for Pelta_ISO_BlockEraseTag().
 * @param[in] bank as for Pelta_ISO_BlockEraseTag().
 * @param[in] address as for Pelta_ISO_BlockEraseTag().
 * @param[in,out] count as for Pelta_ISO_BlockEraseTag().
 * @return the results of Pelta_ISO_BlockEraseTag(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_block_erase_tag(pelta_session* s, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count);
/**
 * @brief Reads or sets the permanent lock bits of blocks of an ISO tag.
 * The session form of Pelta_ISO_BlockPermalock().
 * @param[in,out] s the session.
 * @param[in] password as for Pelta_ISO_BlockPermalock().
 * @param[in] param as for Pelta_ISO_BlockPermalock().
 * @param[out] out_byte as for Pelta_ISO_BlockPermalock().
 * @param[out] out_data as for Pelta_ISO_BlockPermalock().
 * @return the results of Pelta_ISO_BlockPermalock(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_block_permalock(pelta_session* s, const uint8_t* password, const PermalockParam* param, uint8_t* out_byte, uint8_t* out_data);
/**
 * @brief Reads the ISO security parameters.
 * The session form of Pelta_ISO_Sparm().
 * @param[in,out] s the session.
 * @param[out] first as for Pelta_ISO_Sparm().
 * @param[out] second as for Pelta_ISO_Sparm().
 * @return the results of Pelta_ISO_Sparm(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_sparm(pelta_session* s, uint8_t* first, uint8_t* second);
/**
 * @brief Runs the reader's ISO MSAuth command.
 * The session form of Pelta_ISO_MSAuth().
 * @param[in,out] s the session.
 * @return the results of Pelta_ISO_MSAuth(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_ms_auth(pelta_session* s);
/**
 * @brief ISO test transfer: sends a block and two parameter bytes with a 16-bit value, and takes back a value and a block.
 * The session form of Pelta_ISO_TestTrans().
 * @param[in,out] s the session.
 * @param[in] first as for Pelta_ISO_TestTrans().
 * @param[in] second as for Pelta_ISO_TestTrans().
 * @param[in] length as for Pelta_ISO_TestTrans().
 * @param[in] data as for Pelta_ISO_TestTrans().
 * @param[in,out] value as for Pelta_ISO_TestTrans().
 * @param[out] out as for Pelta_ISO_TestTrans().
 * @return the results of Pelta_ISO_TestTrans(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_iso_test_trans(pelta_session* s, uint8_t first, uint8_t second, uint16_t length, const uint8_t* data, uint16_t* value, uint8_t* out);
/**
 * @brief Initialises the reader's SJC calibration.
 * The session form of Pelta_CP_Init().
 * @param[in,out] s the session.
 * @return the results of Pelta_CP_Init(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_init(pelta_session* s);
/**
 * @brief Runs the sensitivity test in mode 0, 1 or 2.
 * The session form of Pelta_CP_SensTest().
 * @param[in,out] s the session.
 * @param[in] mode as for Pelta_CP_SensTest().
 * @param[in] param as for Pelta_CP_SensTest().
 * @param[out] result as for Pelta_CP_SensTest().
 * @return the results of Pelta_CP_SensTest(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_sens_test(pelta_session* s, uint8_t mode, const SensTestParam* param, SensTestResult* result);
/**
 * @brief Runs an SJC query of kind 0, 1 or 2.
 * The session form of Pelta_CP_Query().
 * @param[in,out] s the session.
 * @param[in] kind as for Pelta_CP_Query().
 * @param[in] selector as for Pelta_CP_Query().
 * @param[in] block as for Pelta_CP_Query().
 * @param[in] b1 as for Pelta_CP_Query().
 * @param[in] b2 as for Pelta_CP_Query().
 * @param[in] b3 as for Pelta_CP_Query().
 * @param[in] expected_length as for Pelta_CP_Query().
 * @param[out] result as for Pelta_CP_Query().
 * @return the results of Pelta_CP_Query(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_query(pelta_session* s, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result);
/**
 * @brief Starts a manual SJC run.
 * The session form of Pelta_CP_ManuSJC().
 * @param[in,out] s the session.
 * @param[in] block as for Pelta_CP_ManuSJC().
 * @return the results of Pelta_CP_ManuSJC(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_manu_sjc(pelta_session* s, const uint8_t* block);
/**
 * @brief Starts the automatic SJC run.
 * The session form of Pelta_CP_AutoSJC().
 * @param[in,out] s the session.
 * @param[in] block as for Pelta_CP_AutoSJC().
 * @return the results of Pelta_CP_AutoSJC(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_auto_sjc(pelta_session* s, const uint8_t* block);
/**
 * @brief Waits for one SJC data frame.
 * The session form of Pelta_CP_GetSJCData().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_CP_GetSJCData().
 * @param[out] record as for Pelta_CP_GetSJCData().
 * @param[in] time_limit_ms as for Pelta_CP_GetSJCData().
 * @return the results of Pelta_CP_GetSJCData(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_cp_get_sjc_data(pelta_session* s, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms);
/**
 * @brief Enters the reader's test shell.
 * The session form of Pelta_TEST_EnterShell().
 * @param[in,out] s the session.
 * @return the results of Pelta_TEST_EnterShell(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_enter_shell(pelta_session* s);
/**
 * @brief Reads and writes a batch of registers in one exchange.
 * The session form of Pelta_TEST_BatchReadWriteRegs().
 * @param[in,out] s the session.
 * @param[in] count as for Pelta_TEST_BatchReadWriteRegs().
 * @param[in] entries as for Pelta_TEST_BatchReadWriteRegs().
 * @param[out] result as for Pelta_TEST_BatchReadWriteRegs().
 * @return the results of Pelta_TEST_BatchReadWriteRegs(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_batch_read_write_regs(pelta_session* s, uint8_t count, const RegEntry* entries, RegBatchResult* result);
/**
 * @brief Gives the CR watch its 16-bit setting.
 * The session form of Pelta_TEST_SetWatchCR().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_SetWatchCR().
 * @return the results of Pelta_TEST_SetWatchCR(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_set_watch_cr(pelta_session* s, uint16_t setting);
/**
 * @brief Switches the CR watch, passing its setting too.
 * The session form of Pelta_TEST_SwitchWatchCR().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_SwitchWatchCR().
 * @param[in] on as for Pelta_TEST_SwitchWatchCR().
 * @return the results of Pelta_TEST_SwitchWatchCR(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_switch_watch_cr(pelta_session* s, uint16_t setting, uint8_t on);
/**
 * @brief Reads the CR watch's log.
 * The session form of Pelta_TEST_ReadCRLog().
 * @param[in,out] s the session.
 * @param[out] header as for Pelta_TEST_ReadCRLog().
 * @param[in,out] count as for Pelta_TEST_ReadCRLog().
 * @param[out] records as for Pelta_TEST_ReadCRLog().
 * @return the results of Pelta_TEST_ReadCRLog(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_read_cr_log(pelta_session* s, uint16_t* header, uint8_t* count, CrLogRecord* records);
/**
 * @brief Gives the Int watch its 16-bit setting.
 * The session form of Pelta_TEST_SetWatchInt().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_SetWatchInt().
 * @return the results of Pelta_TEST_SetWatchInt(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_set_watch_int(pelta_session* s, uint16_t setting);
/**
 * @brief Switches the Int watch.
 * The session form of Pelta_TEST_SwitchWatchInt().
 * @param[in,out] s the session.
 * @param[in] on as for Pelta_TEST_SwitchWatchInt().
 * @return the results of Pelta_TEST_SwitchWatchInt(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_switch_watch_int(pelta_session* s, uint8_t on);
/**
 * @brief Reads the Int watch's status records.
 * The session form of Pelta_TEST_ReadIntStatus().
 * @param[in,out] s the session.
 * @param[out] header as for Pelta_TEST_ReadIntStatus().
 * @param[in,out] count as for Pelta_TEST_ReadIntStatus().
 * @param[out] records as for Pelta_TEST_ReadIntStatus().
 * @return the results of Pelta_TEST_ReadIntStatus(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_read_int_status(pelta_session* s, uint16_t* header, uint8_t* count, IntStatusRecord* records);
/**
 * @brief Gives the FIFO watch its 16-bit setting.
 * The session form of Pelta_TEST_SetWatchFifo().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_SetWatchFifo().
 * @return the results of Pelta_TEST_SetWatchFifo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_set_watch_fifo(pelta_session* s, uint16_t setting);
/**
 * @brief Switches the FIFO watch.
 * The session form of Pelta_TEST_SwitchWatchFifo().
 * @param[in,out] s the session.
 * @param[in] on as for Pelta_TEST_SwitchWatchFifo().
 * @return the results of Pelta_TEST_SwitchWatchFifo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_switch_watch_fifo(pelta_session* s, uint8_t on);
/**
 * @brief Reads the FIFO watch.
 * The session form of Pelta_TEST_ReadFifo().
 * @param[in,out] s the session.
 * @param[out] header as for Pelta_TEST_ReadFifo().
 * @param[in,out] count as for Pelta_TEST_ReadFifo().
 * @param[out] data as for Pelta_TEST_ReadFifo().
 * @return the results of Pelta_TEST_ReadFifo(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_read_fifo(pelta_session* s, uint32_t* header, uint8_t* count, uint8_t* data);
/**
 * @brief Sets the reader's log length.
 * The session form of Pelta_TEST_SetLogLen().
 * @param[in,out] s the session.
 * @param[in] length as for Pelta_TEST_SetLogLen().
 * @return the results of Pelta_TEST_SetLogLen(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_set_log_len(pelta_session* s, uint16_t length);
/**
 * @brief Starts a read-out of the reader's log.
 * The session form of Pelta_TEST_ReadLog().
 * @param[in,out] s the session.
 * @return the results of Pelta_TEST_ReadLog(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_read_log(pelta_session* s);
/**
 * @brief Waits for one log read-out frame.
 * The session form of Pelta_TEST_GetReadLogResp().
 * @param[in,out] s the session.
 * @param[out] count as for Pelta_TEST_GetReadLogResp().
 * @param[out] buffer as for Pelta_TEST_GetReadLogResp().
 * @param[in] time_limit_ms as for Pelta_TEST_GetReadLogResp().
 * @return the results of Pelta_TEST_GetReadLogResp(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_get_read_log_resp(pelta_session* s, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms);
/**
 * @brief Sets the reader's select switch.
 * The session form of Pelta_TEST_SwitchSelect().
 * @param[in,out] s the session.
 * @param[in] value as for Pelta_TEST_SwitchSelect().
 * @return the results of Pelta_TEST_SwitchSelect(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_switch_select(pelta_session* s, uint8_t value);
/**
 * @brief Transmits continuously for a while.
 * The session form of Pelta_TEST_ContinueSendData().
 * @param[in,out] s the session.
 * @param[in] duration_ms as for Pelta_TEST_ContinueSendData().
 * @param[in] second as for Pelta_TEST_ContinueSendData().
 * @param[in] third as for Pelta_TEST_ContinueSendData().
 * @return the results of Pelta_TEST_ContinueSendData(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_continue_send_data(pelta_session* s, uint16_t duration_ms, uint8_t second, uint8_t third);
/**
 * @brief Sends raw test command 1.
 * The session form of Pelta_TEST_Test1().
 * @param[in,out] s the session.
 * @param[in] length as for Pelta_TEST_Test1().
 * @param[in] payload as for Pelta_TEST_Test1().
 * @return the results of Pelta_TEST_Test1(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test1(pelta_session* s, uint8_t length, const uint8_t* payload);
/**
 * @brief Sends raw test command 2 and takes back its reply's data.
 * The session form of Pelta_TEST_Test2().
 * @param[in,out] s the session.
 * @param[in] length as for Pelta_TEST_Test2().
 * @param[in] payload as for Pelta_TEST_Test2().
 * @param[in,out] reply_length as for Pelta_TEST_Test2().
 * @param[out] reply as for Pelta_TEST_Test2().
 * @return the results of Pelta_TEST_Test2(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test2(pelta_session* s, uint8_t length, const uint8_t* payload, uint8_t* reply_length, uint8_t* reply);
/**
 * @brief Runs the transmit-power test.
 * The session form of Pelta_TEST_TestTxPower().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_TestTxPower().
 * @param[in] time_limit_ms as for Pelta_TEST_TestTxPower().
 * @param[out] result as for Pelta_TEST_TestTxPower().
 * @return the results of Pelta_TEST_TestTxPower(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test_tx_power(pelta_session* s, uint8_t setting, int32_t time_limit_ms, uint8_t* result);
/**
 * @brief Runs the SJC test.
 * The session form of Pelta_TEST_TestSJC().
 * @param[in,out] s the session.
 * @param[in] time_limit_ms as for Pelta_TEST_TestSJC().
 * @param[out] r0 as for Pelta_TEST_TestSJC().
 * @param[out] r1 as for Pelta_TEST_TestSJC().
 * @param[out] r2 as for Pelta_TEST_TestSJC().
 * @param[out] r3 as for Pelta_TEST_TestSJC().
 * @return the results of Pelta_TEST_TestSJC(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test_sjc(pelta_session* s, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2, uint8_t* r3);
/**
 * @brief Runs the frequency-configuration test.
 * The session form of Pelta_TEST_TestFreqCfg().
 * @param[in,out] s the session.
 * @param[in] config as for Pelta_TEST_TestFreqCfg().
 * @param[in] time_limit_ms as for Pelta_TEST_TestFreqCfg().
 * @return the results of Pelta_TEST_TestFreqCfg(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test_freq_cfg(pelta_session* s, uint32_t config, int32_t time_limit_ms);
/**
 * @brief Runs the BL-power test.
 * The session form of Pelta_TEST_TestBlPower().
 * @param[in,out] s the session.
 * @param[in] setting as for Pelta_TEST_TestBlPower().
 * @param[in] time_limit_ms as for Pelta_TEST_TestBlPower().
 * @param[out] result as for Pelta_TEST_TestBlPower().
 * @return the results of Pelta_TEST_TestBlPower(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test_bl_power(pelta_session* s, uint8_t setting, int32_t time_limit_ms, uint16_t* result);
/**
 * @brief Switches the RF power.
 * The session form of Pelta_TEST_SwitchRfPower().
 * @param[in,out] s the session.
 * @param[in] value as for Pelta_TEST_SwitchRfPower().
 * @return the results of Pelta_TEST_SwitchRfPower(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_switch_rf_power(pelta_session* s, uint8_t value);
/**
 * @brief Reads the six power-scale bytes.
 * The session form of Pelta_TEST_PowerScaleGet().
 * @param[in,out] s the session.
 * @param[out] s0 as for Pelta_TEST_PowerScaleGet().
 * @param[out] s1 as for Pelta_TEST_PowerScaleGet().
 * @param[out] s2 as for Pelta_TEST_PowerScaleGet().
 * @param[out] s3 as for Pelta_TEST_PowerScaleGet().
 * @param[out] s4 as for Pelta_TEST_PowerScaleGet().
 * @param[out] s5 as for Pelta_TEST_PowerScaleGet().
 * @return the results of Pelta_TEST_PowerScaleGet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_power_scale_get(pelta_session* s, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3, uint8_t* s4, uint8_t* s5);
/**
 * @brief Writes the six power-scale bytes.
 * The session form of Pelta_TEST_PowerScaleSet().
 * @param[in,out] s the session.
 * @param[in] s0 as for Pelta_TEST_PowerScaleSet().
 * @param[in] s1 as for Pelta_TEST_PowerScaleSet().
 * @param[in] s2 as for Pelta_TEST_PowerScaleSet().
 * @param[in] s3 as for Pelta_TEST_PowerScaleSet().
 * @param[in] s4 as for Pelta_TEST_PowerScaleSet().
 * @param[in] s5 as for Pelta_TEST_PowerScaleSet().
 * @return the results of Pelta_TEST_PowerScaleSet(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_power_scale_set(pelta_session* s, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4, uint8_t s5);
/**
 * @brief Runs the sensitivity test and captures every reply frame's data into a file.
 * The session form of Pelta_TEST_TestSensitivity().
 * @param[in,out] s the session.
 * @param[in] selector as for Pelta_TEST_TestSensitivity().
 * @param[in] value as for Pelta_TEST_TestSensitivity().
 * @param[in] time_limit_ms as for Pelta_TEST_TestSensitivity().
 * @param[in] file_name as for Pelta_TEST_TestSensitivity().
 * @return the results of Pelta_TEST_TestSensitivity(), RC_INVALID_HANDLE for a null or closing session,
 *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.
 * @since 0.3
 */
PELTA_SESSION_API pelta_test_test_sensitivity(pelta_session* s, uint8_t selector, uint32_t value, int32_t time_limit_ms, const pelta_char16_t* file_name);
/* END GENERATED */
/** @} */

/** @} */
#endif
