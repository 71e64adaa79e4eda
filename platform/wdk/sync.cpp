// IRQL, spin locks, events, kernel mutexes, sleeps and interlocked operations.
#include "platform/wdk/standin.h"

using wdkstandin::FromKirql;
using wdkstandin::K;
using wdkstandin::ToKirql;

// The simulated kernel keeps the current IRQL; ToKirql is a plain cast, so both enumerations must
// number the levels alike.
KIRQL KeGetCurrentIrql() { return ToKirql(K().CurrentIrql()); }

VOID NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    SpinLock->SpinLock = 0;
    SpinLock->OldIrql = PASSIVE_LEVEL;
    K().SpinLockInit(SpinLock);
}

VOID NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock) { K().SpinLockFree(SpinLock); }

VOID NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    const KIRQL old = ToKirql(K().SpinLockAcquire(SpinLock, false));
    // Stored only once the lock is held. Written earlier, a waiting context would overwrite the
    // holder's saved IRQL, and the holder's release would restore the wrong level.
    SpinLock->OldIrql = old;
}

VOID NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    K().SpinLockRelease(SpinLock, FromKirql(SpinLock->OldIrql), false);
}

// The previous IRQL is dropped and OldIrql stays untouched, so this pairs with
// NdisDprReleaseSpinLock, which names Dispatch itself; NdisReleaseSpinLock would restore a stale
// level.
VOID NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock) { K().SpinLockAcquire(SpinLock, true); }

VOID NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock) {
    K().SpinLockRelease(SpinLock, sim::kernel::Irql::Dispatch, true);
}

VOID NdisInitializeEvent(PNDIS_EVENT Event) { K().EventInit(Event); }
VOID NdisSetEvent(PNDIS_EVENT Event) { K().EventSet(Event); }
VOID NdisResetEvent(PNDIS_EVENT Event) { K().EventReset(Event); }
// Milliseconds here, microseconds in NdisMSleep: 10 ms is 10 here and 10000 there.
BOOLEAN NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait) { return K().EventWait(Event, MsToWait) ? TRUE : FALSE; }

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG) { K().MutexInit(Mutex); }

// Object goes to MutexWait, so it must be a mutex from KeInitializeMutex. The unnamed arguments,
// the timeout among them, have no effect, and the answer is never STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER) {
    K().MutexWait(Object);
    return STATUS_SUCCESS;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
    K().MutexRelease(Mutex);
    return 0;
}

VOID NdisMSleep(ULONG MicrosecondsToSleep) { K().Sleep(MicrosecondsToSleep); }

// Each interlocked operation is a point where another context may run, before it takes effect.
LONG InterlockedIncrement(LONG volatile* Addend) {
    K().Point();
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* Addend) {
    K().Point();
    // Answers the new value: of two contexts decrementing from 2, exactly one sees 0.
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    K().Point();
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    K().Point();
    // On a mismatch the builtin writes the value found into Comparand; on a match Comparand
    // already equals it. Either way the previous value is returned. The false asks for the strong
    // form, as a spurious failure would look like success to the caller.
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}

LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    K().Point();
    // Answers the value before the addition: 5 plus 3 returns 5, where InterlockedAdd64 returns 8.
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedOr(LONG volatile* Destination, LONG Value) {
    K().Point();
    // The old value tells the caller whether its bit was already set: 0x1 or 0x2 stores 0x3 and
    // returns 0x1.
    return __atomic_fetch_or(Destination, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedAnd(LONG volatile* Destination, LONG Value) {
    K().Point();
    return __atomic_fetch_and(Destination, Value, __ATOMIC_SEQ_CST);
}

LONG64 InterlockedAdd64(LONG64 volatile* Addend, LONG64 Value) {
    K().Point();
    return __atomic_add_fetch(Addend, Value, __ATOMIC_SEQ_CST);
}
