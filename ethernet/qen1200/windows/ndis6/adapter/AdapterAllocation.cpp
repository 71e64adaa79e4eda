// The record's allocation at initialisation and its release at the end of halt.
#include <new>

#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"
#include "ethernet/qen1200/windows/ndis6/base/Tags.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"

// Builds the adapter record and takes it apart again. The caller gets the pointer as soon as the
// memory is constructed, so a later failure returns a partly built record that still has to be
// released. FreeAdapterContext copes with that by skipping each handle that is null. It must run
// only when no work item or timer can still touch the record.
NDIS_STATUS AllocateAdapterContext(NDIS_HANDLE adapterHandle, AdapterContext** adapter) {
    *adapter = nullptr;
    void* memory =
        NdisAllocateMemoryWithTagPriority(adapterHandle, sizeof(AdapterContext), TAG_ADAPTER, NormalPoolPriority);
    if (!memory) {
        WriteEventLog(adapterHandle, EVENT_NO_MEMORY, 1);
        return NDIS_STATUS_FAILURE;
    }
    NdisZeroMemory(memory, sizeof(AdapterContext));
    AdapterContext* a = new (memory) AdapterContext{};
    *adapter = a;

    // This first count is the adapter's own reference. Halt gives it up, so the count cannot reach
    // 0 before then through balanced work.
    a->outstandingWork = 1;
    a->adapterHandle = adapterHandle;
    NdisInitializeEvent(&a->workIdleEvent);
    // The locks come before the steps that can fail, because FreeAdapterContext frees all three
    // without a test.
    NdisAllocateSpinLock(&a->adapterLock);
    NdisAllocateSpinLock(&a->timerLock);
    NdisAllocateSpinLock(&a->rxIndicateLock);
    InitializeListHead(&a->listEntry);

    // The position here is what the event log reports, counted from 1: a failure for the watchdog
    // item logs 3. The loop bound must follow the length of this array.
    NDIS_HANDLE* const workItems[] = {&a->resetWorkItem, &a->usbRecoveryWorkItem, &a->watchdogWorkItem,
                                      &a->oidSetWorkItem};
    for (ULONG i = 0; i < 4; ++i) {
        *workItems[i] = NdisAllocateIoWorkItem(adapterHandle);
        if (!*workItems[i]) {
            WriteEventLog(adapterHandle, EVENT_NO_WORK_ITEM, i + 1);
            return NDIS_STATUS_FAILURE;
        }
    }

    NDIS_TIMER_CHARACTERISTICS timer{};
    timer.Header = {NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS, NDIS_TIMER_CHARACTERISTICS_REVISION_1,
                    NDIS_SIZEOF_TIMER_CHARACTERISTICS_REVISION_1};
    timer.AllocationTag = TAG_WATCHDOG_TIMER;
    timer.TimerFunction = WatchdogTimerDpc;
    timer.FunctionContext = a;
    if (NdisAllocateTimerObject(adapterHandle, &timer, &a->watchdogTimer) != NDIS_STATUS_SUCCESS) {
        a->watchdogTimer = nullptr;
        WriteEventLog(adapterHandle, EVENT_INITIALIZATION_FAILED, 2);
        return NDIS_STATUS_FAILURE;
    }
    KeInitializeMutex(&a->phyMutex, 0);
    return NDIS_STATUS_SUCCESS;
}

VOID FreeAdapterContext(AdapterContext* a) {
    FreeWakePatternStore(a);
    if (a->restartOidList) NdisFreeMemory(a->restartOidList, 0, 0);
    a->restartOidList = nullptr;
    // Halt may have freed the timer already and set it to null; the test keeps it from being freed
    // twice.
    if (a->watchdogTimer) NdisFreeTimerObject(a->watchdogTimer);
    a->watchdogTimer = nullptr;
    for (NDIS_HANDLE* item : {&a->resetWorkItem, &a->usbRecoveryWorkItem, &a->watchdogWorkItem, &a->oidSetWorkItem}) {
        if (*item) NdisFreeIoWorkItem(*item);
        *item = nullptr;
    }
    NdisFreeSpinLock(&a->adapterLock);
    NdisFreeSpinLock(&a->timerLock);
    NdisFreeSpinLock(&a->rxIndicateLock);
    // The record was made by placement new, so its destructor is called by hand before the memory
    // goes back.
    a->~AdapterContext();
    NdisFreeMemory(a, sizeof(AdapterContext), 0);
}
