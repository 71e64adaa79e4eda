#pragma once
// The checks every register, PHY and dump service makes before it touches the device.
#include "src/HF2/QEN1200/lan/LanContext.h"

// A handle and an index below the count; otherwise the service's line "<name> : Invalid Driver
// handle" or "<name> : Invalid lan adapter index ..." is logged and the code (3 or 2) stored.
bool LanServiceReaches(LanContext& context, uint32_t index, const char* name);
// The same for a service whose two lines do not follow that pattern; indexFormat takes the index
// and the count.
bool LanServiceReaches(LanContext& context, uint32_t index, const char* handleLine, const char* indexFormat);
