/*
 * Defines the hub side's shared values and their starting settings.
 */
#include "src/HF2/hubaccess/base/HubGlobals.h"

int g_UseDevice = 1;
int g_HubEnabledViaFilter = 0;
uint32_t g_HubOpenTimeout = 10000;
