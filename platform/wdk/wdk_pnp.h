#pragma once
// Pause and restart completion for a miniport whose handler answered pending; the records NDIS
// hands the pause, restart and device-event handlers are with the attributes (wdk_attributes.h).
#include "platform/wdk/wdk_attributes.h"

inline constexpr ULONG NDIS_PAUSE_NDIS_INTERNAL = 0x00000001;
inline constexpr ULONG NDIS_PAUSE_LOW_POWER = 0x00000002;
inline constexpr UCHAR NDIS_MINIPORT_PAUSE_PARAMETERS_REVISION_1 = 1;
inline constexpr UCHAR NDIS_MINIPORT_RESTART_PARAMETERS_REVISION_1 = 1;
inline constexpr UCHAR NET_DEVICE_PNP_EVENT_REVISION_1 = 1;

extern "C" {
// Each owed exactly once, and only after the handler answered pending.
VOID NdisMPauseComplete(NDIS_HANDLE MiniportAdapterHandle);
VOID NdisMRestartComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
}
