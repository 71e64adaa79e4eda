#pragma once
// What initialisation, restart, pause, reset and halt share: the attribute sets, the values NDIS is
// told on every restart, the waits for the stack's sends and receive lists, the record's allocation
// and the work items of the adapter's life.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr ULONG64 MAX_LINK_SPEED = 1000000000;
inline constexpr ULONG SUPPORTED_STATISTICS = 0x87FFFFF;

inline ULONG MacOptions(const AdapterContext* a) { return a->PriorityVlanTag ? 0x2CD : 0x8D; }
inline ULONG SupportedOidBytes(const AdapterContext* a) { return a->supportedOidsLength * sizeof(NDIS_OID); }

// The general attributes, with the supported-OID list built for them.
NDIS_STATUS SetGeneralAttributes(AdapterContext* adapter);
// The waits of halt and pause: 10 ms a round, a report every 100th.
inline constexpr ULONG STACK_WAIT_ROUND_US = 10000;
inline constexpr ULONG STACK_WAIT_ROUNDS_PER_REPORT = 100;

// Waits, 10 ms a round, until every send NDIS handed over is completed and every indicated list
// is back; every 100th round writes the state under step. No bound.
VOID WaitForStackBuffers(AdapterContext* adapter, ULONG step);

// Allocates the record, its locks, events, the four work items and the watchdog timer. The record
// comes back even on failure (*adapter), so that halt frees what exists.
NDIS_STATUS AllocateAdapterContext(NDIS_HANDLE adapterHandle, AdapterContext** adapter);
// Frees the timer, the work items and the record.
VOID FreeAdapterContext(AdapterContext* adapter);

// The reset's and the watchdog's work items (StartReset and the watchdog timer queue them), and
// the watchdog timer routine.
NDIS_IO_WORKITEM_FUNCTION ResetWorkItem;
NDIS_IO_WORKITEM_FUNCTION WatchdogWorkItem;
NDIS_TIMER_FUNCTION WatchdogTimerDpc;
