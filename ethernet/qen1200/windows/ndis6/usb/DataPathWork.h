#pragma once
// The work items of the data path: queued at most once (their queued word taken by exchange), each
// counted in the outstanding work while queued, and USB recovery after a failed transfer.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// Flags under which neither path moves: initialising, resetting, media disconnected, halting, gone,
// net-detached.
inline constexpr ULONG FLAGS_DATA_PATH_BLOCKED = FLAG_INITIALISING | FLAG_RESET_IN_PROGRESS | FLAG_MEDIA_DISCONNECTED |
                                                 FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED;
inline constexpr UINT DATA_PATH_EVENT_WAIT_MS = 15000;
// The paths' stop and drain waits poll every 10 ms.
inline constexpr ULONG DATA_PATH_POLL_US = 10000;

// False when it is queued already or the adapter is halting.
bool QueueDataPathWork(AdapterContext* adapter, LONG volatile* queued, NDIS_HANDLE item,
                       NDIS_IO_WORKITEM_ROUTINE routine, WorkItemKind kind);
// Every end of a run, early ones too: counts the run and drops its outstanding work (the record
// may be gone afterwards).
VOID EndDataPathWork(AdapterContext* adapter, WorkItemKind kind);

// Whether every completion routine counted in running has made its last touch of the record
// (a full barrier, so what they wrote is seen before the record goes).
inline bool CompletionsDone(LONG volatile* running) { return InterlockedCompareExchange(running, 0, 0) == 0; }

// Queues USB recovery (UsbRecoveryWorkItem, the adapter's life) unless it is queued already.
VOID QueueUsbRecovery(AdapterContext* adapter);
// After a pended OID request (query or set) was completed: a recovery that stood back for it runs.
VOID RunDeferredUsbRecovery(AdapterContext* adapter);
