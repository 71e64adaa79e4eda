// I/O work items and timer objects.
#include <map>
#include <memory>
#include <mutex>

#include "platform/wdk/standin.h"

using wdkstandin::K;

namespace {
uint64_t Id(NDIS_HANDLE h) { return reinterpret_cast<uintptr_t>(h); }
NDIS_HANDLE Handle(uint64_t id) { return reinterpret_cast<NDIS_HANDLE>(static_cast<uintptr_t>(id)); }

// A timer's routine and context; NdisSetTimerObject may give a new context.
struct TimerTarget {
    PNDIS_TIMER_FUNCTION function = nullptr;
    PVOID context = nullptr;
};
// Every timer routine looks here as it starts: hidden, so that it orders no two of them (a routine
// follows the one who set its timer alone, sim/kernel/TsanHidden.h).
sim::tsan::HiddenMutex gTimersMu;
std::map<uint64_t, std::shared_ptr<TimerTarget>> gTimers;
}  // namespace

NDIS_HANDLE NdisAllocateIoWorkItem(NDIS_HANDLE) { return Handle(K().WorkItemAllocate()); }

VOID NdisQueueIoWorkItem(NDIS_HANDLE NdisIoWorkItemHandle, NDIS_IO_WORKITEM_ROUTINE Routine, PVOID WorkItemContext) {
    K().WorkItemQueue(Id(NdisIoWorkItemHandle), [=] { Routine(WorkItemContext, NdisIoWorkItemHandle); });
}

VOID NdisFreeIoWorkItem(NDIS_HANDLE NdisIoWorkItemHandle) { K().WorkItemFree(Id(NdisIoWorkItemHandle)); }

NDIS_STATUS NdisAllocateTimerObject(NDIS_HANDLE, PNDIS_TIMER_CHARACTERISTICS TimerCharacteristics,
                                    PNDIS_HANDLE pTimerObject) {
    *pTimerObject = nullptr;
    const auto& c = *TimerCharacteristics;
    if (c.Header.Type != NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS || c.TimerFunction == nullptr)
        return NDIS_STATUS_INVALID_PARAMETER;
    auto target = std::make_shared<TimerTarget>(TimerTarget{c.TimerFunction, c.FunctionContext});
    const uint64_t id = K().TimerAllocate(c.AllocationTag, [target] {
        TimerTarget t;
        {
            std::lock_guard lk(gTimersMu);
            t = *target;
        }
        t.function(nullptr, t.context, nullptr, nullptr);
    });
    if (!id) return NDIS_STATUS_RESOURCES;
    {
        std::lock_guard lk(gTimersMu);
        gTimers[id] = target;
    }
    *pTimerObject = Handle(id);
    return NDIS_STATUS_SUCCESS;
}

BOOLEAN NdisSetTimerObject(NDIS_HANDLE TimerObject, LARGE_INTEGER DueTime, LONG MillisecondsPeriod,
                           PVOID FunctionContext) {
    if (FunctionContext) {
        std::lock_guard lk(gTimersMu);
        auto it = gTimers.find(Id(TimerObject));
        if (it != gTimers.end()) it->second->context = FunctionContext;
    }
    // Relative times only: an absolute due time counts from the machine's start as if relative.
    LONGLONG hundredNs = DueTime.QuadPart < 0 ? -DueTime.QuadPart : DueTime.QuadPart;
    const uint64_t dueMs = static_cast<uint64_t>((hundredNs + 9999) / 10000);
    const uint32_t period = MillisecondsPeriod > 0 ? static_cast<uint32_t>(MillisecondsPeriod) : 0;
    return K().TimerSet(Id(TimerObject), dueMs, period) ? TRUE : FALSE;
}

VOID KeFlushQueuedDpcs() { K().FlushTimerRoutines(); }

BOOLEAN NdisCancelTimerObject(NDIS_HANDLE TimerObject) { return K().TimerCancel(Id(TimerObject)) ? TRUE : FALSE; }

VOID NdisFreeTimerObject(NDIS_HANDLE TimerObject) {
    K().TimerFree(Id(TimerObject));
    std::lock_guard lk(gTimersMu);
    gTimers.erase(Id(TimerObject));
}
