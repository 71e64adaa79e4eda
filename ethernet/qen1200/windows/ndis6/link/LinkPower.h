#pragma once
// The USB link-power settings that follow the link: U1, U2 and LTM on a SuperSpeed connection.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// On every link change, SuperSpeed only; 0 or the failing access's status.
ULONG UpdateLinkPowerSettings(AdapterContext* adapter);
// A 16-bit LTM value (scale in bits 10-11, value in bits 0-9) less an exit latency in microseconds.
USHORT LtmLatencyValue(USHORT value, ULONG latencyUs);
