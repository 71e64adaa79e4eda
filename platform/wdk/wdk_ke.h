#pragma once
// Kernel services: IRQL, kernel mutexes and interlocked operations.
#include "platform/wdk/wdk_types.h"

struct KMUTEX {
    ULONG_PTR Reserved[4];
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

enum KWAIT_REASON { Executive = 0 };
enum KPROCESSOR_MODE : CHAR { KernelMode = 0, UserMode = 1 };

extern "C" {
KIRQL KeGetCurrentIrql();

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
// Waits for a kernel mutex; only PASSIVE_LEVEL callers may wait.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               PLARGE_INTEGER Timeout);
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);

// The time since the system started, in 100-nanosecond units; it never goes back.
ULONGLONG KeQueryInterruptTime();
// Returns once every timer routine (DPC) already queued has run.
VOID KeFlushQueuedDpcs();

// Each answers the value after the operation, except Exchange, CompareExchange, ExchangeAdd, Or and
// And, which answer the value before it.
LONG InterlockedIncrement(LONG volatile* Addend);
LONG InterlockedDecrement(LONG volatile* Addend);
LONG InterlockedExchange(LONG volatile* Target, LONG Value);
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
LONG InterlockedOr(LONG volatile* Destination, LONG Value);
LONG InterlockedAnd(LONG volatile* Destination, LONG Value);
LONG64 InterlockedAdd64(LONG64 volatile* Addend, LONG64 Value);
}

// A plain read of a word other processors change with interlocked operations.
inline LONG ReadNoFence(LONG const volatile* Source) { return __atomic_load_n(Source, __ATOMIC_RELAXED); }
inline LONG64 ReadNoFence64(LONG64 const volatile* Source) { return __atomic_load_n(Source, __ATOMIC_RELAXED); }
// A word another processor reads while it changes: stored and read whole, with release and acquire.
inline ULONG ReadULongAcquire(ULONG const volatile* Source) { return __atomic_load_n(Source, __ATOMIC_ACQUIRE); }
inline VOID WriteULongRelease(ULONG volatile* Destination, ULONG Value) {
    __atomic_store_n(Destination, Value, __ATOMIC_RELEASE);
}
