#pragma once
// What link, reset, recovery and the watchdog call of the bring-up, PHY, transmit, receive and
// power code. Each answers 0 for success and 1 (or a platform status) for failure.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"
#include "ethernet/qen1200/windows/ndis6/rx/RxPath.h"
#include "ethernet/qen1200/windows/ndis6/tx/TxPath.h"

// Hardware initialisation and the per-link USB power settings.
ULONG InitializeHardware(AdapterContext* adapter);
ULONG UpdateLinkPowerSettings(AdapterContext* adapter);

// PHY set-up, and the link settings applied after every resolved link.
ULONG SetupPhy(AdapterContext* adapter);
ULONG ApplyLinkSettings(AdapterContext* adapter);

// Power management.
ULONG SetPhyWakeInterrupts(AdapterContext* adapter, ULONG mode);

// Power management: the deferred OID_PNP_SET_POWER and the wake-pattern sets.
NDIS_STATUS ApplySetPower(AdapterContext* adapter, NDIS_OID_REQUEST* request);
NDIS_STATUS SetWakePattern(AdapterContext* adapter, NDIS_OID_REQUEST* request);
