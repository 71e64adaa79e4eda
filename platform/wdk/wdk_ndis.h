/*
 * Supplies the contract between a miniport driver and NDIS: the handler signatures, the versioned
 * records passed at registration, and the services a driver calls. The driver fills a
 * characteristics record with its handlers and registers it, then sets its adapter attributes from
 * the initialize handler; the context given there comes back as the first argument of the later
 * adapter handlers. Locks, events, work items and timers have paired set-up and release calls, and
 * several of them restrict the IRQL of the caller.
 */
#pragma once
// NDIS 6.0 for a miniport driver: registration, attributes, memory, locks, events, work items,
// timer objects, sleeps and the error log.
#include "platform/wdk/wdk_ke.h"
#include "platform/wdk/wdk_types.h"

using NDIS_STATUS = int;
using PNDIS_STATUS = NDIS_STATUS*;
using NDIS_HANDLE = PVOID;
using PNDIS_HANDLE = NDIS_HANDLE*;
using NDIS_ERROR_CODE = ULONG;
using NDIS_PORT_NUMBER = ULONG;
using NDIS_INTERFACE_TYPE = ULONG;

inline constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0;
// Means the operation finishes later through a completion call. It is positive, so a test for
// negative values does not catch it, and a test for anything but success would treat it as an
// error.
inline constexpr NDIS_STATUS NDIS_STATUS_PENDING = 0x00000103;
// The literal does not fit a signed int, so it is cast to the negative value with the same bits.
// Codes of this kind compare below zero, unlike success and pending.
inline constexpr NDIS_STATUS NDIS_STATUS_FAILURE = static_cast<NDIS_STATUS>(0xC0000001);
inline constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = static_cast<NDIS_STATUS>(0xC000009A);
inline constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = static_cast<NDIS_STATUS>(0xC00000BB);
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = static_cast<NDIS_STATUS>(0xC0010004);
inline constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = static_cast<NDIS_STATUS>(0xC0010005);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_PARAMETER = static_cast<NDIS_STATUS>(0xC000000D);

// Starts each versioned record. The receiver reads these four bytes to learn which layout follows,
// so Type, Revision and Size must be filled in together and must agree with the record.
struct NDIS_OBJECT_HEADER {
    UCHAR Type;
    UCHAR Revision;
    USHORT Size;
};
using PNDIS_OBJECT_HEADER = NDIS_OBJECT_HEADER*;

inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_INIT_PARAMETERS = 0x81;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS = 0x8A;
inline constexpr UCHAR NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS = 0x97;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES = 0x9E;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES = 0x9F;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES = 0xA0;

// Handed to the miniport's handlers; their contents come with the handlers that read them.
struct NDIS_MINIPORT_INIT_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    ULONG Flags;
};
using PNDIS_MINIPORT_INIT_PARAMETERS = NDIS_MINIPORT_INIT_PARAMETERS*;
struct NDIS_MINIPORT_PAUSE_PARAMETERS;
using PNDIS_MINIPORT_PAUSE_PARAMETERS = NDIS_MINIPORT_PAUSE_PARAMETERS*;
struct NDIS_MINIPORT_RESTART_PARAMETERS;
using PNDIS_MINIPORT_RESTART_PARAMETERS = NDIS_MINIPORT_RESTART_PARAMETERS*;
// Completed in wdk_oid.h, as NET_BUFFER_LIST is in wdk_nbl.h. Both headers include this one, so
// the handler signatures here can use just pointers to the incomplete types.
struct NDIS_OID_REQUEST;
using PNDIS_OID_REQUEST = NDIS_OID_REQUEST*;
struct NET_BUFFER_LIST;
using PNET_BUFFER_LIST = NET_BUFFER_LIST*;
struct NET_DEVICE_PNP_EVENT;
using PNET_DEVICE_PNP_EVENT = NET_DEVICE_PNP_EVENT*;

enum NDIS_HALT_ACTION {
    NdisHaltDeviceDisabled = 0,
    NdisHaltDeviceInstanceDeInstalled,
    NdisHaltDevicePoweredDown,
    // The device may already be gone, so a halt handler cannot count on it answering or on
    // outstanding hardware work finishing normally.
    NdisHaltDeviceSurpriseRemoved,
    NdisHaltDeviceFailed,
    NdisHaltDeviceInitializationFailed,
    NdisHaltDeviceStopped,
};
// In the bug check case the handler runs while the system is crashing, at an IRQL where waiting
// and most kernel services are out of the question.
enum NDIS_SHUTDOWN_ACTION { NdisShutdownPowerOff = 0, NdisShutdownBugCheck };

using MINIPORT_SET_OPTIONS = NDIS_STATUS(NDIS_HANDLE NdisDriverHandle, NDIS_HANDLE DriverContext);
using MINIPORT_INITIALIZE = NDIS_STATUS(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportDriverContext,
                                        PNDIS_MINIPORT_INIT_PARAMETERS MiniportInitParameters);
using MINIPORT_HALT = VOID(NDIS_HANDLE MiniportAdapterContext, NDIS_HALT_ACTION HaltAction);
using MINIPORT_UNLOAD = VOID(PDRIVER_OBJECT DriverObject);
using MINIPORT_PAUSE = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext,
                                   PNDIS_MINIPORT_PAUSE_PARAMETERS MiniportPauseParameters);
using MINIPORT_RESTART = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext,
                                     PNDIS_MINIPORT_RESTART_PARAMETERS MiniportRestartParameters);
using MINIPORT_OID_REQUEST = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext, PNDIS_OID_REQUEST OidRequest);
using MINIPORT_SEND_NET_BUFFER_LISTS = VOID(NDIS_HANDLE MiniportAdapterContext, PNET_BUFFER_LIST NetBufferLists,
                                            NDIS_PORT_NUMBER PortNumber, ULONG SendFlags);
using MINIPORT_RETURN_NET_BUFFER_LISTS = VOID(NDIS_HANDLE MiniportAdapterContext, PNET_BUFFER_LIST NetBufferLists,
                                              ULONG ReturnFlags);
using MINIPORT_CANCEL_SEND = VOID(NDIS_HANDLE MiniportAdapterContext, PVOID CancelId);
using MINIPORT_CHECK_FOR_HANG = BOOLEAN(NDIS_HANDLE MiniportAdapterContext);
using MINIPORT_RESET = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext, PBOOLEAN AddressingReset);
using MINIPORT_DEVICE_PNP_EVENT_NOTIFY = VOID(NDIS_HANDLE MiniportAdapterContext,
                                              PNET_DEVICE_PNP_EVENT NetDevicePnPEvent);
using MINIPORT_SHUTDOWN = VOID(NDIS_HANDLE MiniportAdapterContext, NDIS_SHUTDOWN_ACTION ShutdownAction);
using MINIPORT_CANCEL_OID_REQUEST = VOID(NDIS_HANDLE MiniportAdapterContext, PVOID RequestId);

// NDIS calls the driver through this table. The order and width of the fields are part of the
// binary interface, so a handler may not be moved or inserted.
struct NDIS_MINIPORT_DRIVER_CHARACTERISTICS {
    NDIS_OBJECT_HEADER Header;
    UCHAR MajorNdisVersion;
    UCHAR MinorNdisVersion;
    UCHAR MajorDriverVersion;
    UCHAR MinorDriverVersion;
    ULONG Flags;
    MINIPORT_SET_OPTIONS* SetOptionsHandler;
    MINIPORT_INITIALIZE* InitializeHandlerEx;
    MINIPORT_HALT* HaltHandlerEx;
    MINIPORT_UNLOAD* UnloadHandler;
    MINIPORT_PAUSE* PauseHandler;
    MINIPORT_RESTART* RestartHandler;
    MINIPORT_OID_REQUEST* OidRequestHandler;
    MINIPORT_SEND_NET_BUFFER_LISTS* SendNetBufferListsHandler;
    MINIPORT_RETURN_NET_BUFFER_LISTS* ReturnNetBufferListsHandler;
    MINIPORT_CANCEL_SEND* CancelSendHandler;
    MINIPORT_CHECK_FOR_HANG* CheckForHangHandlerEx;
    MINIPORT_RESET* ResetHandlerEx;
    MINIPORT_DEVICE_PNP_EVENT_NOTIFY* DevicePnPEventNotifyHandler;
    MINIPORT_SHUTDOWN* ShutdownHandlerEx;
    MINIPORT_CANCEL_OID_REQUEST* CancelOidRequestHandler;
};
using PNDIS_MINIPORT_DRIVER_CHARACTERISTICS = NDIS_MINIPORT_DRIVER_CHARACTERISTICS*;
inline constexpr UCHAR NDIS_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1 = 1;
// On a 64-bit target the header, version bytes and Flags take 12 bytes, 4 bytes of padding align
// the pointers, and 15 handlers of 8 bytes bring the total to 136. The assertion below stops the
// build if that changes.
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1 = 136;
static_assert(sizeof(NDIS_MINIPORT_DRIVER_CHARACTERISTICS) == NDIS_SIZEOF_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_1);
// Goes into Flags of the driver characteristics; NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM is the matching
// bit for each adapter, with the same value but another field.
inline constexpr ULONG NDIS_WDM_DRIVER = 0x00000002;

struct NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES {
    NDIS_OBJECT_HEADER Header;
    // NDIS hands this pointer back to the adapter's handlers, so the object behind it must stay
    // valid until the adapter is halted.
    NDIS_HANDLE MiniportAdapterContext;
    ULONG AttributeFlags;
    // Zero leaves the interval at NDIS's default.
    UINT CheckForHangTimeInSeconds;
    NDIS_INTERFACE_TYPE InterfaceType;
};
inline constexpr UCHAR NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1 = 1;
// The fields end at byte 28, after 4 bytes of padding behind the header; alignment to 8 rounds the
// size up to 32.
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1 = 32;
static_assert(sizeof(NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES) ==
              NDIS_SIZEOF_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES_REVISION_1);
inline constexpr ULONG NDIS_MINIPORT_ATTRIBUTES_HARDWARE_DEVICE = 0x00000001;
inline constexpr ULONG NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM = 0x00000002;
inline constexpr ULONG NDIS_MINIPORT_ATTRIBUTES_SURPRISE_REMOVE_OK = 0x00000004;

// Defined with the general and offload attributes (wdk_attributes.h).
union NDIS_MINIPORT_ADAPTER_ATTRIBUTES;
using PNDIS_MINIPORT_ADAPTER_ATTRIBUTES = NDIS_MINIPORT_ADAPTER_ATTRIBUTES*;

enum EX_POOL_PRIORITY { LowPoolPriority = 0, NormalPoolPriority = 16, HighPoolPriority = 32 };

using KSPIN_LOCK = ULONG_PTR;
struct NDIS_SPIN_LOCK {
    KSPIN_LOCK SpinLock;
    // Holds the IRQL to go back to on release. NdisAcquireSpinLock writes it, so each acquire must
    // be matched by a release on the same lock object.
    KIRQL OldIrql;
};
using PNDIS_SPIN_LOCK = NDIS_SPIN_LOCK*;

// Opaque storage: its words have meaning only to the event routines, and the object must stay in
// place while a thread waits on it.
struct KEVENT {
    ULONG_PTR Reserved[3];
};
struct NDIS_EVENT {
    KEVENT Event;
};
using PNDIS_EVENT = NDIS_EVENT*;

using NDIS_IO_WORKITEM_FUNCTION = VOID(PVOID WorkItemContext, NDIS_HANDLE NdisIoWorkItemHandle);
using NDIS_IO_WORKITEM_ROUTINE = NDIS_IO_WORKITEM_FUNCTION*;

using NDIS_TIMER_FUNCTION = VOID(PVOID SystemSpecific1, PVOID FunctionContext, PVOID SystemSpecific2,
                                 PVOID SystemSpecific3);
using PNDIS_TIMER_FUNCTION = NDIS_TIMER_FUNCTION*;
struct NDIS_TIMER_CHARACTERISTICS {
    NDIS_OBJECT_HEADER Header;
    ULONG AllocationTag;
    PNDIS_TIMER_FUNCTION TimerFunction;
    // The default context for TimerFunction, used when NdisSetTimerObject is given a null context.
    PVOID FunctionContext;
};
using PNDIS_TIMER_CHARACTERISTICS = NDIS_TIMER_CHARACTERISTICS*;
inline constexpr UCHAR NDIS_TIMER_CHARACTERISTICS_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_TIMER_CHARACTERISTICS_REVISION_1 = sizeof(NDIS_TIMER_CHARACTERISTICS);

// The compiler expands a copy of a known length inline, and the ThreadSanitizer build of g++ then
// sees none of its accesses: there the copy tells the tool what it reads and writes.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_read_range(const void* address, unsigned long size);
extern "C" void __tsan_write_range(void* address, unsigned long size);
#endif
inline void NdisZeroMemory(PVOID destination, SIZE_T length) { __builtin_memset(destination, 0, length); }
// Copies with memcpy semantics, so the two ranges must not overlap.
inline void NdisMoveMemory(PVOID destination, const void* source, SIZE_T length) {
#if defined(__SANITIZE_THREAD__)
    __tsan_read_range(source, length);
    __tsan_write_range(destination, length);
#endif
    __builtin_memcpy(destination, source, length);
}

extern "C" {
// The major version is in the upper 16 bits and the minor in the lower: NDIS 6.0 gives 0x00060000.
UINT NdisGetVersion();

// The set-options handler runs inside this call, so the driver context has to be ready beforehand.
// The handle returned on success is needed for deregistration.
NDIS_STATUS NdisMRegisterMiniportDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                                        NDIS_HANDLE MiniportDriverContext,
                                        NDIS_MINIPORT_DRIVER_CHARACTERISTICS* MiniportDriverCharacteristics,
                                        PNDIS_HANDLE NdisMiniportDriverHandle);
VOID NdisMDeregisterMiniportDriver(NDIS_HANDLE NdisMiniportDriverHandle);
// Called from the initialize handler, with the registration attributes before the general ones,
// since they supply the adapter context. Header.Type tells NDIS which member of the union it got.
NDIS_STATUS NdisMSetMiniportAttributes(NDIS_HANDLE NdisMiniportAdapterHandle,
                                       PNDIS_MINIPORT_ADAPTER_ATTRIBUTES MiniportAttributes);

// Returns null when the pool is exhausted. The memory is not zeroed, so stale contents remain
// until the caller clears or fills it.
PVOID NdisAllocateMemoryWithTagPriority(NDIS_HANDLE NdisHandle, UINT Length, ULONG Tag, EX_POOL_PRIORITY Priority);
VOID NdisFreeMemory(PVOID VirtualAddress, UINT Length, UINT MemoryFlags);

VOID NdisAllocateSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisFreeSpinLock(PNDIS_SPIN_LOCK SpinLock);
// Raises the caller to DISPATCH_LEVEL until the release, so the code in between may not wait. The
// lock is not recursive: a second acquire by its holder deadlocks.
VOID NdisAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);
// For callers already at DISPATCH_LEVEL: it skips raising and saving the IRQL. Pair it with the
// Dpr release, because the ordinary release would restore an OldIrql that this acquire did not
// store.
VOID NdisDprAcquireSpinLock(PNDIS_SPIN_LOCK SpinLock);
VOID NdisDprReleaseSpinLock(PNDIS_SPIN_LOCK SpinLock);

// Starts the event unsignalled. Once set it stays set, and a wait does not clear it, so it has to
// be reset before the work that will signal it again is started.
VOID NdisInitializeEvent(PNDIS_EVENT Event);
VOID NdisSetEvent(PNDIS_EVENT Event);
VOID NdisResetEvent(PNDIS_EVENT Event);
// MsToWait 0 waits without a bound; FALSE when the time ran out.
BOOLEAN NdisWaitEvent(PNDIS_EVENT Event, UINT MsToWait);

NDIS_HANDLE NdisAllocateIoWorkItem(NDIS_HANDLE NdisObjectHandle);
// Returns at once; Routine runs later on a system thread at PASSIVE_LEVEL, where it may wait. The
// same item must not be queued again before its routine has started, and the context must live
// until the routine is done with it.
VOID NdisQueueIoWorkItem(NDIS_HANDLE NdisIoWorkItemHandle, NDIS_IO_WORKITEM_ROUTINE Routine, PVOID WorkItemContext);
VOID NdisFreeIoWorkItem(NDIS_HANDLE NdisIoWorkItemHandle);

NDIS_STATUS NdisAllocateTimerObject(NDIS_HANDLE NdisHandle, PNDIS_TIMER_CHARACTERISTICS TimerCharacteristics,
                                    PNDIS_HANDLE pTimerObject);
// DueTime in 100 ns units, negative for a time relative to now; TRUE when the timer was already set.
BOOLEAN NdisSetTimerObject(NDIS_HANDLE TimerObject, LARGE_INTEGER DueTime, LONG MillisecondsPeriod,
                           PVOID FunctionContext);
// FALSE means the timer was not queued, which includes the case that its routine is running now.
// Before the timer or its context is freed, KeFlushQueuedDpcs lets such a routine finish; a
// periodic timer must be cancelled first.
BOOLEAN NdisCancelTimerObject(NDIS_HANDLE TimerObject);
VOID NdisFreeTimerObject(NDIS_HANDLE TimerObject);

// Blocks the thread, so it requires PASSIVE_LEVEL. The unit is microseconds: 1000 sleeps for at
// least a millisecond.
VOID NdisMSleep(ULONG MicrosecondsToSleep);

// NumberOfErrorValues must equal the number of ULONG arguments that follow, since a variadic call
// cannot check it.
VOID NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode, ULONG NumberOfErrorValues, ...);
}
