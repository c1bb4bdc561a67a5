/*
 * Veltrane headless connection API.
 *
 * Seven plain functions drive sign-in and connection without any window,
 * running the same sign-in and connect code as the windowed client.
 *
 * Strings are zero-terminated UTF-16 (char16_t). Functions that take an
 * error buffer take a caller-owned buffer of `errorBufferCount` characters:
 * when the pointer is non-null it is first filled with zeros and receives at
 * most errorBufferCount - 1 characters of a message, so the result is always
 * terminated. Status codes: 0 success, 87 invalid parameter, 329 operation
 * in progress, or a sign-in / controller / platform code.
 *
 * Order of use: Init (must return 1), ValidateUser (must succeed), then
 * Connect / Disconnect / CheckStatus / GetConnectionStep, and Exit.
 * Connect and Disconnect are serialised by one lock and may be called from
 * different threads; a Disconnect (or Exit) during a Connect stops the
 * connect attempt, which returns 329, and then ends what it started.
 * ValidateUser calls are serialised among themselves; a failed one keeps the
 * session token while a session is open. GetConnectionStep and CheckStatus
 * may be called from any thread at any time.
 */
#ifndef VELTRANE_H
#define VELTRANE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Starts the log (logFilePath may replace the log file; moduleName selects the
 * string table, null means "Veltrane.dll") and creates the connection events.
 * Returns 1 when initialised (also when it already was), 0 on failure. */
int32_t  Init(const char16_t *logFilePath, const char16_t *moduleName);

/* Signs the user in with customer ID, user name (1 to 30 characters) and
 * password (6 to 16 characters). On success stores the account and returns 0;
 * otherwise returns the code with "code text" in the error buffer (87 without
 * a buffer). */
uint32_t ValidateUser(const char16_t *customerId, const char16_t *userName, const char16_t *password, char16_t *errorBuffer, uint32_t errorBufferCount);

/* Brings the tunnel up synchronously; afterwards a heartbeat thread keeps it
 * alive and a monitor thread reconnects when the link is lost or the server
 * asks for it (failed attempts are retried after 1 s, then 2 s, doubling up
 * to 60 s, each less a random fifth at most). When the orchestrator refuses
 * the session token, the session is closed (step 0), not retried, and the
 * log says so: sign in again with ValidateUser.
 * 329 with "Already connected", "Already connecting" or "Already reconnecting"
 * when busy. */
uint32_t Connect(char16_t *errorBuffer, uint32_t errorBufferCount);

/* Ends the connection (0 with "Already disconnected" when there is none). */
uint32_t Disconnect(char16_t *errorBuffer, uint32_t errorBufferCount);

/* Byte counters of the tunnel. Returns 1 when delivered, 0 otherwise (both
 * set to 0). */
int32_t  CheckStatus(int64_t *bytesSent, int64_t *bytesReceived);

/* 0 disconnected, 1 connected, 2 connecting, 3 disconnecting. */
int32_t  GetConnectionStep(void);

/* Ends the use of the API; Connect and Disconnect refuse until the next Init.
 * An open session (connected, connecting or reconnecting) is disconnected
 * first, and its threads have ended when Exit returns. Unloading the library
 * or ending the process without Exit does the same. */
void     Exit(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* VELTRANE_H */
