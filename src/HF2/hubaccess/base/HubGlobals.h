#pragma once
#include <cstdint>

// Process-wide values of the hub side; main thread only.
extern int g_UseDevice;            // 1: XDATA reads go to the device, not the default-value map
extern int g_HubEnabledViaFilter;  // the hub controller was last enabled through the filter driver
extern uint32_t g_HubOpenTimeout;  // milliseconds; time-out of the hub open in progress
