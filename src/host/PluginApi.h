#pragma once

/* The C interface of the crypto-plugin library, as the host calls it.
   Both buffers belong to the host; the library allocates nothing the host frees. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { WS_PREPARE_MODE = 1, WS_RECEIVE_MODE = 2 };

/* Called once after each load, on the main thread. The result is ignored. */
typedef int32_t (*TWS_Initialize)(void);
/* Resolved with the others but never called. */
typedef int32_t (*TWS_Execute)(void);
/* Prepare call: Reply is NULL and *ReplySize receives the reply's size.
   Receive call: Reply points to *ReplySize bytes for the library to fill.
   Request is the body followed by one zero byte; RequestLength counts that byte.
   A negative result is a failure. */
typedef int32_t (*TWS_ExecuteEx)(const char* Request, int32_t RequestLength, char* Reply, int32_t* ReplySize,
                                 int32_t Mode);
/* Called once before each release, on the main thread. The result is ignored. */
typedef int32_t (*TWS_Shutdown)(void);

#ifdef __cplusplus
}
#endif
