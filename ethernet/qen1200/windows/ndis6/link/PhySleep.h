#pragma once
// The PHY while the cable is gone: asleep after the link loss, awake when a partner shows, and
// the device detached from the bus after NetDetachTimeout. Each answers false when an access failed.
// Beside them the PHY's own sleep and wake registers, which the bring-up and the wake logic set too.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

bool SleepPhyOnLinkLoss(AdapterContext* adapter);
bool NetDetachCheck(AdapterContext* adapter);
bool WakePhyOnPartner(AdapterContext* adapter);
// Called once a second: true while a PHY woken for a partner must stay awake for its negotiation.
bool PhyWakeHeld(AdapterContext* adapter);

// The PHY model's sleep register: `bits` set and the PHY marked asleep, or its wake bit cleared and
// the PHY marked awake. 0 for success; a PHY without sleep is not touched nor marked.
ULONG SetPhySleep(AdapterContext* adapter, USHORT bits);
ULONG ClearPhySleep(AdapterContext* adapter);

// The PHY's wake interrupts for a mode of the three LinkWakeModes bits (0: none), by PHY model; 0
// or the failing access's status.
ULONG SetPhyWakeInterrupts(AdapterContext* adapter, ULONG mode);
