// The kernel-mode stand-in as the driver calls it: list helpers, interlocked results, IRQL, timer
// due times, events, and what NDIS refuses at registration and attribute time.
#include "platform/wdk/standin.h"
#include "tests/sim/kernel/KernelRun.h"

namespace {

using kerneltest::KernelRun;

// The inserts give a, b, c: b goes in first, a before it at the head and c after it at the tail.
TEST(WdkLists, InsertAndRemoveAtBothEndsKeepTheLinks) {
    struct Item {
        int value;
        // Placed after value, so CONTAINING_RECORD has to subtract a nonzero offset to get back to
        // the item.
        LIST_ENTRY link;
    };
    LIST_ENTRY head;
    InitializeListHead(&head);
    EXPECT_TRUE(IsListEmpty(&head));
    Item a{1, {}}, b{2, {}}, c{3, {}};
    InsertTailList(&head, &b.link);
    InsertHeadList(&head, &a.link);
    InsertTailList(&head, &c.link);
    EXPECT_EQ(CONTAINING_RECORD(head.Flink, Item, link)->value, 1);
    EXPECT_EQ(CONTAINING_RECORD(head.Blink, Item, link)->value, 3);
    // The result says whether the list is now empty; a and c are still linked, so it is FALSE.
    EXPECT_FALSE(RemoveEntryList(&b.link));
    EXPECT_EQ(CONTAINING_RECORD(RemoveTailList(&head), Item, link)->value, 3);
    EXPECT_EQ(CONTAINING_RECORD(RemoveHeadList(&head), Item, link)->value, 1);
    EXPECT_TRUE(IsListEmpty(&head));
    EXPECT_EQ(RemoveHeadList(&head), &head);  // an empty list answers its head
}

// Increment, decrement and InterlockedAdd64 answer the new value; the exchanges,
// InterlockedExchangeAdd, InterlockedOr and InterlockedAnd answer the old one. Each step starts
// from the value the previous one left, so their order matters.
TEST(WdkInterlocked, EachOperationAnswersTheValueTheKernelDocuments) {
    KernelRun run;
    run.kernel.RunHandler("handler", [&] {
        LONG v = 5;
        EXPECT_EQ(InterlockedIncrement(&v), 6);
        EXPECT_EQ(InterlockedDecrement(&v), 5);
        EXPECT_EQ(InterlockedExchange(&v, 9), 5);
        EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
        EXPECT_EQ(v, 9);
        EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
        EXPECT_EQ(v, 1);
        EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 1);
        // From here v goes 4, then 4 | 0x10 = 0x14, then 0x14 & 0x10 = 0x10, and each call answers
        // the value before its change.
        EXPECT_EQ(InterlockedOr(&v, 0x10), 4);
        EXPECT_EQ(InterlockedAnd(&v, 0x10), 0x14);
        EXPECT_EQ(v, 0x10);
        LONG64 w = 1;
        // 1 << 40 does not fit in 32 bits, so a sum cut to a LONG would fail here.
        EXPECT_EQ(InterlockedAdd64(&w, LONG64{1} << 40), (LONG64{1} << 40) + 1);
    });
}

TEST(WdkSync, SpinLocksRaiseTheIrqlAndEventsTimeOutOnTheClock) {
    KernelRun run;
    run.kernel.RunHandler("handler", [&] {
        NDIS_SPIN_LOCK lock;
        NdisAllocateSpinLock(&lock);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        NdisAcquireSpinLock(&lock);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        NdisReleaseSpinLock(&lock);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        NdisFreeSpinLock(&lock);

        NDIS_EVENT event;
        NdisInitializeEvent(&event);
        const uint64_t start = run.kernel.NowMs();
        // Nothing sets the event, so the wait runs its full 300 ms on the simulated clock.
        EXPECT_FALSE(NdisWaitEvent(&event, 300));
        EXPECT_EQ(run.kernel.NowMs(), start + 300);
        NdisSetEvent(&event);
        // The event is already set, so this wait takes no time. It stays set after the wait, which
        // is why the reset below is needed before the next one can time out.
        EXPECT_TRUE(NdisWaitEvent(&event, 300));
        NdisResetEvent(&event);
        EXPECT_FALSE(NdisWaitEvent(&event, 1));
        // NdisMSleep counts microseconds, so this is 10 ms. The total is 300 + 0 + 1 + 10 = 311
        // ms.
        NdisMSleep(10000);
        EXPECT_EQ(run.kernel.NowMs(), start + 311);
    });
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

// Written by CountFiring and shared across the process, so a test sets the count back to 0 before
// arming a timer.
int gFired = 0;
PVOID gContext = nullptr;
VOID CountFiring(PVOID, PVOID context, PVOID, PVOID) {
    ++gFired;
    gContext = context;
}

// Arms one timer twice before it can fire: the second call must replace both the due time and the
// context of the first.
TEST(WdkTimers, DueTimesIn100NanosecondUnitsAndANewContext) {
    KernelRun run;
    gFired = 0;
    int first = 0, second = 0;
    NDIS_HANDLE timer = nullptr;
    const uint64_t start = run.kernel.NowMs();
    run.kernel.RunHandler("arm", [&] {
        NDIS_TIMER_CHARACTERISTICS c{};
        c.Header = {NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS, NDIS_TIMER_CHARACTERISTICS_REVISION_1,
                    NDIS_SIZEOF_TIMER_CHARACTERISTICS_REVISION_1};
        c.AllocationTag = 0x726D5450;
        c.TimerFunction = CountFiring;
        c.FunctionContext = &first;
        ASSERT_EQ(NdisAllocateTimerObject(nullptr, &c, &timer), NDIS_STATUS_SUCCESS);
        LARGE_INTEGER due;
        due.QuadPart = -15000;  // 1.5 ms: the clock counts whole milliseconds, rounding up
        // The result says whether the timer was already set, so it is FALSE here and TRUE for the
        // second call. The null context leaves FunctionContext, &first, in force.
        EXPECT_FALSE(NdisSetTimerObject(timer, due, 0, nullptr));
        due.QuadPart = -10000000;  // 1 s
        EXPECT_TRUE(NdisSetTimerObject(timer, due, 0, &second));
    });
    // Runs well past both due times. Had the first setting survived, the count would be 2.
    run.kernel.Sched().RunUntilIdle(start + 5000);
    EXPECT_EQ(gFired, 1);
    EXPECT_EQ(gContext, &second);
    run.kernel.RunHandler("free", [&] {
        // The timer has fired and has no period, so there is nothing left to cancel.
        EXPECT_FALSE(NdisCancelTimerObject(timer));
        NdisFreeTimerObject(timer);
    });
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();

    NDIS_TIMER_CHARACTERISTICS bad{};
    // Starts as a nonnull value so that the check below can see the failed call clear it.
    NDIS_HANDLE none = reinterpret_cast<NDIS_HANDLE>(1);
    run.kernel.RunHandler(
        "bad", [&] { EXPECT_EQ(NdisAllocateTimerObject(nullptr, &bad, &none), NDIS_STATUS_INVALID_PARAMETER); });
    EXPECT_EQ(none, nullptr);
}

// Only its address matters: every registration in the test below is refused.
NDIS_STATUS Init(NDIS_HANDLE, NDIS_HANDLE, PNDIS_MINIPORT_INIT_PARAMETERS) { return NDIS_STATUS_SUCCESS; }

// NDIS refuses characteristics of another object type, size or NDIS version, and a miniport
// without the handlers it must call.
TEST(WdkRegistration, RefusesCharacteristicsNdisCannotUse) {
    KernelRun run;
    sim::kernel::Binding()->Reset();
    auto& host = wdkstandin::Host();
    run.kernel.RunHandler("entry", [&] {
        NDIS_MINIPORT_DRIVER_CHARACTERISTICS c{};
        c.Header = {NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS, 1, 136};
        c.MajorNdisVersion = 6;
        NDIS_HANDLE h = nullptr;
        EXPECT_EQ(NdisMRegisterMiniportDriver(&host.driverObject, &host.registryPath, nullptr, &c, &h),
                  NDIS_STATUS_BAD_CHARACTERISTICS);  // no handlers
        c.InitializeHandlerEx = Init;
        // The handler is now present, so the size is what this call is refused for.
        c.Header.Size = 120;
        EXPECT_EQ(NdisMRegisterMiniportDriver(&host.driverObject, &host.registryPath, nullptr, &c, &h),
                  NDIS_STATUS_BAD_CHARACTERISTICS);
        // The size is put back before the version is changed, so the answer must be the version
        // error and not the one for bad characteristics.
        c.Header.Size = 136;
        c.MajorNdisVersion = 5;
        EXPECT_EQ(NdisMRegisterMiniportDriver(&host.driverObject, &host.registryPath, nullptr, &c, &h),
                  NDIS_STATUS_BAD_VERSION);
        EXPECT_EQ(h, nullptr);
    });
    EXPECT_FALSE(host.miniportRegistered);
}

TEST(WdkAttributes, RegistrationAttributesComeFirstAndAreKept) {
    KernelRun run;
    sim::kernel::Binding()->Reset();
    auto& host = wdkstandin::Host();
    host.adapters.resize(1);
    host.adapters[0].handle = wdkstandin::AdapterHandle(0);
    int context = 0;
    run.kernel.RunHandler("initialise", [&] {
        NDIS_MINIPORT_ADAPTER_ATTRIBUTES general{};
        general.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES, 1, 216};
        // Refused because the registration attributes have not been set yet, although the handle
        // is a known adapter's.
        EXPECT_EQ(NdisMSetMiniportAttributes(host.adapters[0].handle, &general), NDIS_STATUS_INVALID_PARAMETER);
        NDIS_MINIPORT_ADAPTER_ATTRIBUTES r{};
        r.RegistrationAttributes.Header = {NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES, 1, 32};
        r.RegistrationAttributes.MiniportAdapterContext = &context;
        r.RegistrationAttributes.AttributeFlags = 0x6;
        EXPECT_EQ(NdisMSetMiniportAttributes(reinterpret_cast<NDIS_HANDLE>(uintptr_t{0x1234}), &r),
                  NDIS_STATUS_INVALID_PARAMETER);  // not an adapter NDIS knows
        EXPECT_EQ(NdisMSetMiniportAttributes(host.adapters[0].handle, &r), NDIS_STATUS_SUCCESS);
    });
    EXPECT_EQ(host.adapters[0].context, &context);
    EXPECT_EQ(host.adapters[0].registration.AttributeFlags, 0x6u);
    // Three calls were made but one was accepted, so there is a single entry: refused sets are not
    // recorded.
    EXPECT_EQ(host.adapters[0].attributeSets, std::vector<UCHAR>{0x9E});
}

}  // namespace
