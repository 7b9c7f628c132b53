#pragma once

/* Extra exports of the test plugins, through which a test sees what the host handed over and steers a slow
   command. Looked up with the loader on the module the host loaded. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TTestPluginCounters {
    int32_t Initialize;
    int32_t Shutdown;
    int32_t Prepare;
    int32_t Receive;
    /* Calls of WS_Shutdown made while a command was inside WS_ExecuteEx. */
    int32_t ShutdownDuringCommand;
};

typedef void (*TTestPlugin_Counters)(struct TTestPluginCounters* Counters);
/* Copies up to Capacity bytes of the last request as it arrived; returns its RequestLength. */
typedef int32_t (*TTestPlugin_LastRequest)(char* Buffer, int32_t Capacity);
/* Waits until a blocking command is inside the library; nonzero when one is. */
typedef int32_t (*TTestPlugin_WaitEntered)(int32_t TimeoutMs);
/* Lets every blocking command go on, now and later. */
typedef void (*TTestPlugin_Release)(void);

#ifdef __cplusplus
}
#endif
