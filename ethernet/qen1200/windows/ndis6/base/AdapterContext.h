#pragma once
// The per-adapter record every part of the driver works on.
#include <atomic>

#include "ethernet/qen1200/windows/ndis6/base/AdapterKeywords.h"
#include "platform/wdk/wdk.h"

// The adapter flags word.
enum AdapterFlag : ULONG {
    FLAG_INITIALISING = 0x1,
    FLAG_RESET_IN_PROGRESS = 0x2,
    FLAG_MEDIA_DISCONNECTED = 0x4,
    FLAG_HALTING = 0x8,
    FLAG_DEVICE_GONE = 0x10,
    FLAG_TX_POOL_READY = 0x20,
    FLAG_RX_POOL_READY = 0x40,
    FLAG_INT_POOL_READY = 0x80,
    FLAG_INT_PIPE_RUNNING = 0x100,
    FLAG_RX_RUNNING = 0x1000,
    FLAG_RX_STOPPED = 0x2000,
    FLAG_TX_READY = 0x4000,
    FLAG_TIMER_ARMED = 0x8000,
    FLAG_WATCHDOG_QUEUED = 0x10000,
    FLAG_OID_PENDING = 0x20000,
    FLAG_USB_RECOVERY = 0x40000,
    FLAG_USB_RECOVERY_DEFERRED = 0x80000,
    FLAG_HARDWARE_ERROR = 0x100000,
    FLAG_CONTROL_DEVICE_OWNER = 0x200000,
    FLAG_CONTROL_COMMAND = 0x400000,
    FLAG_OID_CANCELLED = 0x800000,
    FLAG_NET_DETACHED = 0x1000000,
    FLAG_CABLE_TEST = 0x2000000,
    FLAG_GOING_LOW_POWER = 0x4000000,
    FLAG_RESET_COMPLETION_OWED = 0x8000000,
};

// While any of these is set a failed device access does not mark the hardware error.
inline constexpr ULONG FLAGS_NO_HARDWARE_ERROR = FLAG_HALTING | FLAG_DEVICE_GONE | FLAG_NET_DETACHED;

// The kinds of work item whose queueings and runs halt reports when its wait times out.
enum WorkItemKind {
    WORK_RESET,
    WORK_USB_RECOVERY,
    WORK_WATCHDOG,
    WORK_OID_SET,
    WORK_SEND,
    WORK_RX_SUBMIT,
    WORK_RX_INDICATE,
    WORK_INT_SUBMIT,
    WORK_ITEM_KINDS
};

// pauseState
inline constexpr ULONG PAUSE_STATE_PAUSED = 0;
inline constexpr ULONG PAUSE_STATE_PAUSING = 1;
inline constexpr ULONG PAUSE_STATE_RUNNING = 2;

inline constexpr ULONG MAX_SUPPORTED_OIDS = 70;

// USB speed of the connection.
inline constexpr ULONG USB_SPEED_FULL = 0;
inline constexpr ULONG USB_SPEED_HIGH = 1;
inline constexpr ULONG USB_SPEED_SUPER = 2;

inline constexpr ULONG MII_ADDRESSES = 32;
inline constexpr ULONG LTM_REGISTERS = 6;

inline constexpr ULONG WAKE_PATTERN_SLOTS = 32;
inline constexpr ULONG WAKE_SOURCE_KINDS = 7;  // wake-source bits 0x100, 0x200, 0x400, 0x800, 0x1000, 0x8000, 0x10000

struct TCB;
struct RCB;
struct ICB;

// The registry keywords are fields of the record itself (AdapterKeywords).
struct AdapterContext : AdapterKeywords {
    LIST_ENTRY listEntry;  // the record's own list head

    LONG volatile outstandingWork;  // the adapter's own reference, every queued work item and control command
    NDIS_EVENT workIdleEvent;       // set whenever outstandingWork drops to 0

    ULONG pauseState;
    BOOLEAN pathsStarted;  // initialisation reached the start of the data paths: halt stops them
    PDEVICE_OBJECT physicalDeviceObject;
    PDEVICE_OBJECT functionalDeviceObject;
    PDEVICE_OBJECT nextDeviceObject;
    WDFDEVICE wdfDevice;
    WDFUSBDEVICE usbDevice;
    NDIS_HANDLE adapterHandle;

    // Changed only with fetch_or and fetch_and: completions on other processors change it too.
    std::atomic<ULONG> flags;

    UCHAR permanentAddress[6];
    UCHAR currentAddress[6];
    ULONG chipIdValue;
    ULONG devicePowerState;
    ULONG powerProfile;
    ULONG revisionWord;

    KMUTEX phyMutex;
    NDIS_SPIN_LOCK adapterLock;
    NDIS_SPIN_LOCK timerLock;
    NDIS_HANDLE watchdogTimer;

    NDIS_HANDLE resetWorkItem;
    NDIS_HANDLE usbRecoveryWorkItem;
    NDIS_HANDLE watchdogWorkItem;
    NDIS_HANDLE oidSetWorkItem;
    // Queued words: 1 while the work item is queued or running, taken and released by exchange.
    LONG volatile resetQueued;
    LONG volatile usbRecoveryQueued;
    LONG volatile watchdogQueued;
    LONG volatile oidSetQueued;
    LONG volatile workQueuedCount[WORK_ITEM_KINDS];
    LONG volatile workRunCount[WORK_ITEM_KINDS];

    ULONG resetState;
    ULONG mtuSize;

    // USB identity.
    WDFUSBINTERFACE usbInterface;
    ULONG configuredPipes;
    WDFUSBPIPE bulkInPipe;
    WDFUSBPIPE bulkOutPipe;
    WDFUSBPIPE interruptPipe;
    WDFIOTARGET bulkInTarget;
    WDFIOTARGET bulkOutTarget;
    WDFIOTARGET interruptTarget;
    WDF_USB_DEVICE_INFORMATION usbInformation;
    ULONG remoteWakeCapable;
    ULONG usbSpeed;

    // The page last written to PHY register 31, per MII address.
    ULONG cachedPage[MII_ADDRESSES];

    // MAC bring-up: configuration-memory settings, LTM and USB link power (the PHY identity and the
    // link fields are with the link state).
    USHORT phyConfigWords[2];        // for PHY registers 29 and 30, from image offsets 12 and 88
    ULONG ltmValues[LTM_REGISTERS];  // in the order of REG_LTM_BELT_IDLE0 ... REG_LTM_INACTIVE1
    UCHAR ltmActive;
    UCHAR ltmLoaded;
    UCHAR u1State;  // U1 and U2 support as left enabled in REG_USB_CONFIG1
    UCHAR u2State;

    // Data path: transmit and receive counters, the indication lock, the receive filter's state.
    LONG volatile txQueueLength;  // NET_BUFFERs accepted and not yet completed
    LONG64 volatile txBuffersAccepted;
    LONG volatile txListsReceived;
    LONG volatile txListsQueued;
    LONG volatile txListsCompleted;  // after packing
    LONG volatile txListsFailed;
    LONG volatile txListsCancelled;
    LONG volatile txListsPaused;
    LONG64 volatile txFramesPacked;
    LONG64 volatile txBytesPacked;
    LONG volatile txTcbsSubmitted;
    LONG volatile txTcbsCompleted;
    LONG64 volatile txFramesCompleted;
    LONG64 volatile txBytesCompleted;
    LONG volatile txFramesFailed;  // frames in failed TCBs
    LONG volatile rxSubmissions;
    LONG volatile rxBulkInFailures;
    LONG volatile rxRcbsCompleted;
    LONG64 volatile rxBytesReceived;
    LONG64 volatile rxFramesIndicated;
    LONG64 volatile rxListsReturned;
    LONG volatile rxCorruptCount;
    LONG volatile rxRuntFrames;
    NDIS_SPIN_LOCK rxIndicateLock;  // keeps indications from concurrent completions in order
    ULONG packetFilter;             // NDIS_PACKET_TYPE_* bits, set by the receive filter
    UCHAR multicastList[512 * 6];
    ULONG multicastCount;

    // Derived from the keywords.
    ULONG txFifoEnd;  // 512-byte units
    ULONG rxFifoEnd;
    ULONG wakePatternSlots;
    ULONG powerSavingMode;
    ULONG txOffload;
    ULONG rxOffload;
    ULONG txOffloadDetail;
    ULONG rxOffloadDetail;
    ULONG supportedOids[MAX_SUPPORTED_OIDS];
    ULONG supportedOidsLength;  // entries
    // The copy of the list a restart handed NDIS (tag "Siod"): the driver's own, freed at halt.
    NDIS_OID* restartOidList;
    NDIS_PNP_CAPABILITIES pnpCapabilities;
    NDIS_OFFLOAD currentOffload;
    UCHAR offloadEncapsulation[28];  // the last OID_OFFLOAD_ENCAPSULATION record set
    NDIS_OFFLOAD hardwareOffload;

    // Link, reset, watchdog, statistics and OID state (LinkState, Reset, Watchdog, Statistics, Oid*).
    ULONG linkSpeed;   // 1 10 Mbit/s, 2 100, 4 1000 as master, 8 1000 as slave
    ULONG linkDuplex;  // 1 half, 2 full
    ULONG txPause;
    ULONG rxPause;
    ULONG eeeActive;
    ULONG negotiationWait;  // set whenever auto-negotiation is started
    ULONG negotiationSeconds;
    ULONG gigabitSeen;
    ULONG phyIdentifier;  // the PHY identity, filled by the PHY bring-up
    ULONG phyModel;
    ULONG phyRevision;
    // What the identity decides (link/PhyModel.h), looked up with it.
    const struct PhyModelRow* phyRow;
    ULONG indicatedState;  // 0 unknown, 1 connected, 2 disconnected
    ULONG secondsSinceLinkChange;
    ULONG secondsSinceReset;
    ULONG resetRequests;
    ULONG netDetachSeconds;
    ULONG phyAsleep;
    ULONG wakeHoldSeconds;         // a woken PHY's negotiation still to run before it may sleep again
    ULONG linkForcedDown;          // the control device holds the link reported down until it releases it
    ULONG statisticsBaselineNext;  // the next fetched block only becomes the baseline
    UCHAR statisticsBaseline[188];
    std::atomic<ULONG64> statistics[47];  // the accumulators, by counter index
    std::atomic<ULONG64> rxGoodFrames, rxBytes, txGoodFrames, txBytes;
    ULONG lookahead;
    ULONG multicastHash[16];
    ULONG vlanId;                 // starts as the keyword; the protocol's set takes its place (read by the send path)
    ULONG vlanTableId;            // the id whose bit the VLAN table holds, 0 for none
    NDIS_OID_REQUEST* pendedOid;  // guarded by adapterLock, with OID-pending and OID-cancelled
    // Counted from concurrent completions and work items: interlocked.
    LONG volatile interruptCount;
    LONG volatile interruptFailures;
    LONG volatile icbSubmissions;
    LONG volatile intStatusRuns;

    // Wake-on-LAN: the pattern store, the filter image written before sleep, the enabled sources and the wake counts.
    struct WakePatternStore* wakePatterns;
    ULONG wakePatternStoreSize;
    UCHAR wakePatternCount;
    ULONG wakePatternBitmap;
    ULONG wakeFilterConfig[WAKE_PATTERN_SLOTS];
    ULONG wakeFilterMask[WAKE_PATTERN_SLOTS * 4];
    ULONG wakeUpEnable;  // OID_PNP_ENABLE_WAKE_UP: bit 1 pattern, bit 2 magic packet, bit 5 link change
    ULONG wakeEvents;
    ULONG wakeSourceCounts[WAKE_SOURCE_KINDS];
    ULONG wakeOtherEvents;
    // Control-block pools: the TCB, RCB (with packet entries) and ICB pools and their work items.
    USBD_PIPE_HANDLE bulkOutPipeHandle;
    USBD_PIPE_HANDLE bulkInPipeHandle;
    USBD_PIPE_HANDLE interruptPipeHandle;
    WDF_REQUEST_SEND_OPTIONS txSendOptions;  // every TCB request is sent with it (30-s time-out)
    NDIS_SPIN_LOCK tcbLock;                  // the transmit queues
    LIST_ENTRY sendQueue;                    // lists awaiting packing, linked through MiniportReserved
    LIST_ENTRY freeTcbs;
    LIST_ENTRY partialTcbs;
    LIST_ENTRY inFlightTcbs;
    LONG volatile partialTcbCount;
    LONG volatile inFlightTcbCount;
    // Completion routines between their first and their last touch of the record: the drains wait
    // for them as for the blocks, or halt could free what a straggling routine still uses.
    LONG volatile txCompletionsRunning;
    TCB* tcbArray;
    PUCHAR tcbData;  // MaxTCBs x TxBurstMax
    NDIS_HANDLE sendWorkItem;
    LONG volatile sendQueued;
    NDIS_EVENT sendEvent;
    NDIS_SPIN_LOCK rcbLock;  // the receive queues and the reorder table
    LIST_ENTRY freeRcbs;
    LIST_ENTRY inFlightRcbs;
    LIST_ENTRY completedRcbs;
    LIST_ENTRY heldRcbs;
    LONG volatile freeRcbCount;
    LONG volatile inFlightRcbCount;
    LONG volatile rxCompletionsRunning;
    LONG volatile completedRcbCount;
    LONG volatile heldRcbCount;
    RCB** reorderTable;  // MaxRCBs slots, by sequence number
    ULONG nextSubmitSequence;
    ULONG nextCompleteSequence;
    ULONG rcbRound;  // counts the restarts of the sequence numbers
    RCB* rcbArray;   // MaxRCBs RCBs, then MaxRxPkts packet entries
    PUCHAR rcbData;  // MaxRCBs x RxBurstMax
    NDIS_HANDLE netBufferListPool;
    NDIS_HANDLE rcbSubmitWorkItem;
    LONG volatile rcbSubmitQueued;
    NDIS_EVENT rcbSubmitEvent;
    NDIS_HANDLE rxIndicateWorkItem;
    LONG volatile rxIndicateQueued;
    NDIS_EVENT rxIndicateEvent;
    NDIS_SPIN_LOCK packetLock;  // the receive packet queues
    LIST_ENTRY freePackets;
    LIST_ENTRY usedPackets;
    LONG volatile freePacketCount;
    LONG volatile packetsLent;  // packet entries lent to the protocol stack
    PUCHAR packetArea;          // MaxRxPkts x packetSlotSize
    ULONG packetSlotSize;
    BOOLEAN packetEntriesBuilt;
    NDIS_SPIN_LOCK icbLock;  // the interrupt queues
    LIST_ENTRY freeIcbs;
    LIST_ENTRY inFlightIcbs;
    LIST_ENTRY doneIcbs;
    LONG volatile inFlightIcbCount;
    LONG volatile doneIcbCount;
    LONG volatile icbCompletionsRunning;
    ICB* icbArray;
    NDIS_HANDLE intStatusWorkItem;
    LONG volatile intStatusQueued;
    NDIS_HANDLE icbSubmitWorkItem;
    LONG volatile icbSubmitQueued;
};

inline ULONG AdapterFlags(const AdapterContext* a) { return a->flags.load(); }
inline bool TestFlags(const AdapterContext* a, ULONG mask) { return (a->flags.load() & mask) != 0; }
inline void SetFlags(AdapterContext* a, ULONG mask) { a->flags.fetch_or(mask); }
inline void ClearFlags(AdapterContext* a, ULONG mask) { a->flags.fetch_and(~mask); }

// Whether reception waits for the interrupt pipe's receive bit (the power-saving operation mark,
// set from the keywords and the power profile) instead of keeping every RCB posted.
inline bool InterruptDrivenReceive(const AdapterContext* a) { return a->powerSavingMode != 0; }

// A piece of asynchronous work starts (before its work item is queued or its command runs).
VOID AddOutstandingWork(AdapterContext* adapter);
// It ended. The last one sets workIdleEvent, on which halt waits before it frees the record: the
// caller must not touch the record afterwards.
VOID ReleaseOutstandingWork(AdapterContext* adapter);

// After a failed device access: marks the hardware error unless halting, gone or net-detached.
VOID MarkHardwareError(AdapterContext* adapter);
