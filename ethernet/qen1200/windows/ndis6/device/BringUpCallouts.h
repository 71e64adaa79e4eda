#pragma once
// What the bring-up calls of the power handling and the receive path.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// Writes the wake-pattern slots' configuration and mask words.
ULONG ProgramWakeFilters(AdapterContext* adapter);
// Clears the count of corrupted receive transfers.
VOID ClearCorruptReceiveCount(AdapterContext* adapter);
