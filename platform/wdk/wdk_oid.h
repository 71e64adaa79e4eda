/*
 * Defines the control side of a miniport: NDIS sends an OID request, the driver dispatches on its
 * type and OID code, moves data through the caller's buffer, and reports the byte counts and a
 * status. A request can be answered directly or left pending and finished by a completion call.
 * Changes that nobody asked about, such as a new link state, travel the other way as status
 * indications that carry one of the records here. The record sizes are asserted because both sides
 * must agree on the layout.
 */
#pragma once
// NDIS 6.0 OID requests, status indications and reset completion: the request record, the records
// the queries and sets carry, the OID codes and the statuses they answer with.
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_netinfo.h"

using NDIS_OID = ULONG;

inline constexpr NDIS_STATUS NDIS_STATUS_NOT_ACCEPTED = 0x00010003;
// This and the next code announce an event in StatusCode of an indication; they are not results of
// a request. They fit a positive int, so they need no cast.
inline constexpr NDIS_STATUS NDIS_STATUS_LINK_STATE = 0x40010017;
inline constexpr NDIS_STATUS NDIS_STATUS_TASK_OFFLOAD_CURRENT_CONFIG = 0x40020006;
inline constexpr NDIS_STATUS NDIS_STATUS_HARD_ERRORS = static_cast<NDIS_STATUS>(0x80010004);
// Answers a multicast list with more addresses than the adapter can hold.
inline constexpr NDIS_STATUS NDIS_STATUS_MULTICAST_FULL = static_cast<NDIS_STATUS>(0xC0010009);
inline constexpr NDIS_STATUS NDIS_STATUS_RESET_IN_PROGRESS = static_cast<NDIS_STATUS>(0xC001000D);
inline constexpr NDIS_STATUS NDIS_STATUS_ADAPTER_NOT_READY = static_cast<NDIS_STATUS>(0xC0010011);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = static_cast<NDIS_STATUS>(0xC0010014);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_DATA = static_cast<NDIS_STATUS>(0xC0010015);
inline constexpr NDIS_STATUS NDIS_STATUS_BUFFER_TOO_SHORT = static_cast<NDIS_STATUS>(0xC0010016);
inline constexpr NDIS_STATUS NDIS_STATUS_INVALID_OID = static_cast<NDIS_STATUS>(0xC0010017);

inline constexpr UCHAR NDIS_OBJECT_TYPE_OID_REQUEST = 0x96;
inline constexpr UCHAR NDIS_OBJECT_TYPE_STATUS_INDICATION = 0x98;
inline constexpr UCHAR NDIS_OBJECT_TYPE_OFFLOAD_ENCAPSULATION = 0xA8;

// Selects the member of DATA that is valid, so a handler has to look at it before touching the
// union. Both query types use QUERY_INFORMATION.
enum NDIS_REQUEST_TYPE : ULONG {
    NdisRequestQueryInformation = 0,
    NdisRequestSetInformation = 1,
    NdisRequestQueryStatistics = 2,
    NdisRequestMethod = 12,
};

struct NDIS_OID_REQUEST {
    NDIS_OBJECT_HEADER Header;
    NDIS_REQUEST_TYPE RequestType;
    NDIS_PORT_NUMBER PortNumber;
    UINT Timeout;
    PVOID RequestId;
    NDIS_HANDLE RequestHandle;
    // The two members have the same field order and types, so their fields overlap one for one:
    // writing BytesRead also changes BytesWritten.
    union {
        struct {
            NDIS_OID Oid;
            PVOID InformationBuffer;
            UINT InformationBufferLength;
            UINT BytesWritten;
            // When the buffer is too small, the handler puts the required length here and fails
            // the request, so that the caller can retry. A 4-byte answer to a 2-byte buffer
            // reports 4.
            UINT BytesNeeded;
        } QUERY_INFORMATION;
        struct {
            NDIS_OID Oid;
            PVOID InformationBuffer;
            UINT InformationBufferLength;
            UINT BytesRead;
            UINT BytesNeeded;
        } SET_INFORMATION;
    } DATA;
    // Scratch space for the miniport while it holds the request, for example to link pending
    // requests; SourceReserved belongs to the issuer and must be left alone.
    UCHAR MiniportReserved[2 * sizeof(PVOID)];
    UCHAR SourceReserved[2 * sizeof(PVOID)];
    UCHAR SupportedRevision;
};

// Connect, duplex and pause values of the link records.
inline constexpr ULONG MediaConnectStateUnknown = 0, MediaConnectStateConnected = 1, MediaConnectStateDisconnected = 2;
inline constexpr ULONG MediaDuplexStateUnknown = 0, MediaDuplexStateHalf = 1, MediaDuplexStateFull = 2;
// Send and receive act as bits, so 1 | 2 gives 3 for both directions. Unknown is the separate
// value 4 and must not be combined with them.
inline constexpr ULONG NdisPauseFunctionsUnsupported = 0, NdisPauseFunctionsSendOnly = 1,
                       NdisPauseFunctionsReceiveOnly = 2, NdisPauseFunctionsSendAndReceive = 3,
                       NdisPauseFunctionsUnknown = 4;
inline constexpr ULONG NDIS_LINK_STATE_XMIT_LINK_SPEED_AUTO_NEGOTIATED = 0x1,
                       NDIS_LINK_STATE_RCV_LINK_SPEED_AUTO_NEGOTIATED = 0x2,
                       NDIS_LINK_STATE_DUPLEX_AUTO_NEGOTIATED = 0x4,
                       NDIS_LINK_STATE_PAUSE_FUNCTIONS_AUTO_NEGOTIATED = 0x8;

struct NDIS_LINK_STATE {
    NDIS_OBJECT_HEADER Header;
    ULONG MediaConnectState;
    ULONG MediaDuplexState;
    // In bits per second, so 1 Gbit/s is 1000000000. OID_GEN_LINK_SPEED uses units of 100 bit/s
    // and would give 10000000 for the same link.
    ULONG64 XmitLinkSpeed;
    ULONG64 RcvLinkSpeed;
    ULONG PauseFunctions;
    ULONG AutoNegotiationFlags;
};
// The first three fields end at byte 12, and 4 bytes of padding align the 64-bit speeds. Clear the
// record before filling it, or the padding carries stale memory.
static_assert(sizeof(NDIS_LINK_STATE) == 40);

// Differs from NDIS_LINK_STATE by the absence of the connect state. The speeds therefore begin at
// byte 8, not 16, and one record cannot be read as the other.
struct NDIS_LINK_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    ULONG MediaDuplexState;
    ULONG64 XmitLinkSpeed;
    ULONG64 RcvLinkSpeed;
    ULONG PauseFunctions;
    ULONG AutoNegotiationFlags;
};
static_assert(sizeof(NDIS_LINK_PARAMETERS) == 32);

struct NDIS_INTERRUPT_MODERATION_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    ULONG Flags;
    ULONG InterruptModeration;
};
static_assert(sizeof(NDIS_INTERRUPT_MODERATION_PARAMETERS) == 12);
inline constexpr ULONG NdisInterruptModerationNotSupported = 1;

struct NDIS_STATISTICS_INFO {
    NDIS_OBJECT_HEADER Header;
    // A bit mask that says which of the counters below are valid; a counter without its bit is to
    // be ignored by the reader.
    ULONG SupportedStatistics;
    ULONG64 ifInDiscards;
    ULONG64 ifInErrors;
    // Counts the bytes of all received frames; the unicast, multicast and broadcast octet counters
    // further down split the same total.
    ULONG64 ifHCInOctets;
    ULONG64 ifHCInUcastPkts;
    ULONG64 ifHCInMulticastPkts;
    ULONG64 ifHCInBroadcastPkts;
    ULONG64 ifHCOutOctets;
    ULONG64 ifHCOutUcastPkts;
    ULONG64 ifHCOutMulticastPkts;
    ULONG64 ifHCOutBroadcastPkts;
    ULONG64 ifOutErrors;
    ULONG64 ifOutDiscards;
    ULONG64 ifHCInUcastOctets;
    ULONG64 ifHCInMulticastOctets;
    ULONG64 ifHCInBroadcastOctets;
    ULONG64 ifHCOutUcastOctets;
    ULONG64 ifHCOutMulticastOctets;
    ULONG64 ifHCOutBroadcastOctets;
};
// 8 bytes before the counters plus 18 counters of 8 bytes make 152.
static_assert(sizeof(NDIS_STATISTICS_INFO) == 152);

enum NDIS_DEVICE_POWER_STATE {
    NdisDeviceStateUnspecified = 0,
    // Full power is 1, not 0, and D3 is 4: the enum values are one above the number in the name.
    NdisDeviceStateD0,
    NdisDeviceStateD1,
    NdisDeviceStateD2,
    NdisDeviceStateD3,
};
// Each field names the lowest power state from which that event can wake the system;
// NdisDeviceStateUnspecified says that the wake-up is not supported.
struct NDIS_PM_WAKE_UP_CAPABILITIES {
    NDIS_DEVICE_POWER_STATE MinMagicPacketWakeUp;
    NDIS_DEVICE_POWER_STATE MinPatternWakeUp;
    NDIS_DEVICE_POWER_STATE MinLinkChangeWakeUp;
};
struct NDIS_PNP_CAPABILITIES {
    ULONG Flags;
    NDIS_PM_WAKE_UP_CAPABILITIES WakeUpCapabilities;
};
static_assert(sizeof(NDIS_PNP_CAPABILITIES) == 16);

// The packet types of the packet filter beside those of the receive path.
inline constexpr ULONG NDIS_PACKET_TYPE_SOURCE_ROUTING = 0x10, NDIS_PACKET_TYPE_SMT = 0x40;

// A driver clears this record, fills in the header, its adapter handle as SourceHandle and the
// status code, and points StatusBuffer at the payload. For a link change the payload is an
// NDIS_LINK_STATE and StatusBufferSize is 40.
struct NDIS_STATUS_INDICATION {
    NDIS_OBJECT_HEADER Header;
    NDIS_HANDLE SourceHandle;
    NDIS_PORT_NUMBER PortNumber;
    NDIS_STATUS StatusCode;
    ULONG Flags;
    NDIS_HANDLE DestinationHandle;
    PVOID RequestId;
    PVOID StatusBuffer;
    ULONG StatusBufferSize;
    UCHAR Guid[16];
    PVOID NdisReserved[4];
};
// Three gaps of 4 bytes count towards the 112: after Header, after Flags and after Guid, each to
// align the pointer that follows.
static_assert(sizeof(NDIS_STATUS_INDICATION) == 112);
inline constexpr UCHAR NDIS_STATUS_INDICATION_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_STATUS_INDICATION_REVISION_1 = 112;

// OID codes.
enum : NDIS_OID {
    OID_GEN_SUPPORTED_LIST = 0x00010101,
    OID_GEN_HARDWARE_STATUS = 0x00010102,
    OID_GEN_MEDIA_SUPPORTED = 0x00010103,
    OID_GEN_MEDIA_IN_USE = 0x00010104,
    OID_GEN_MAXIMUM_LOOKAHEAD = 0x00010105,
    // Excludes the link header, while OID_GEN_MAXIMUM_TOTAL_SIZE includes it: 1500 and 1514 for
    // standard Ethernet.
    OID_GEN_MAXIMUM_FRAME_SIZE = 0x00010106,
    OID_GEN_LINK_SPEED = 0x00010107,
    OID_GEN_TRANSMIT_BUFFER_SPACE = 0x00010108,
    OID_GEN_RECEIVE_BUFFER_SPACE = 0x00010109,
    OID_GEN_TRANSMIT_BLOCK_SIZE = 0x0001010A,
    OID_GEN_RECEIVE_BLOCK_SIZE = 0x0001010B,
    OID_GEN_VENDOR_ID = 0x0001010C,
    OID_GEN_VENDOR_DESCRIPTION = 0x0001010D,
    // Carries a mask of NDIS_PACKET_TYPE bits. A set replaces the whole filter, so a bit left out
    // turns that kind of traffic off.
    OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E,
    OID_GEN_CURRENT_LOOKAHEAD = 0x0001010F,
    OID_GEN_DRIVER_VERSION = 0x00010110,
    OID_GEN_MAXIMUM_TOTAL_SIZE = 0x00010111,
    OID_GEN_MAC_OPTIONS = 0x00010113,
    OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114,
    OID_GEN_MAXIMUM_SEND_PACKETS = 0x00010115,
    OID_GEN_VENDOR_DRIVER_VERSION = 0x00010116,
    OID_GEN_PHYSICAL_MEDIUM = 0x00010202,
    OID_GEN_LINK_STATE = 0x00010207,
    OID_GEN_LINK_PARAMETERS = 0x00010208,
    OID_GEN_INTERRUPT_MODERATION = 0x00010209,
    OID_GEN_VLAN_ID = 0x0001021C,
    OID_GEN_MEDIA_CONNECT_STATUS_EX = 0x0001028A,
    OID_GEN_XMIT_OK = 0x00020101,
    OID_GEN_RCV_OK = 0x00020102,
    OID_GEN_XMIT_ERROR = 0x00020103,
    OID_GEN_RCV_ERROR = 0x00020104,
    OID_GEN_RCV_NO_BUFFER = 0x00020105,
    OID_GEN_STATISTICS = 0x00020106,
    OID_GEN_DIRECTED_BYTES_XMIT = 0x00020201,
    OID_GEN_DIRECTED_FRAMES_XMIT = 0x00020202,
    OID_GEN_MULTICAST_BYTES_XMIT = 0x00020203,
    OID_GEN_MULTICAST_FRAMES_XMIT = 0x00020204,
    OID_GEN_BROADCAST_BYTES_XMIT = 0x00020205,
    OID_GEN_BROADCAST_FRAMES_XMIT = 0x00020206,
    OID_GEN_DIRECTED_BYTES_RCV = 0x00020207,
    OID_GEN_DIRECTED_FRAMES_RCV = 0x00020208,
    OID_GEN_MULTICAST_BYTES_RCV = 0x00020209,
    OID_GEN_MULTICAST_FRAMES_RCV = 0x0002020A,
    OID_GEN_BROADCAST_BYTES_RCV = 0x0002020B,
    OID_GEN_BROADCAST_FRAMES_RCV = 0x0002020C,
    OID_GEN_RCV_CRC_ERROR = 0x0002020D,
    OID_GEN_TRANSMIT_QUEUE_LENGTH = 0x0002020E,
    OID_GEN_BYTES_RCV = 0x00020219,
    OID_GEN_BYTES_XMIT = 0x0002021A,
    OID_GEN_RCV_DISCARDS = 0x0002021B,
    OID_GEN_XMIT_DISCARDS = 0x0002021C,
    OID_802_3_PERMANENT_ADDRESS = 0x01010101,
    OID_802_3_CURRENT_ADDRESS = 0x01010102,
    // A set carries the complete list as packed 6-byte addresses and replaces the old one. 18
    // bytes are three addresses, a length that is not a multiple of 6 is malformed, and an empty
    // buffer clears the list.
    OID_802_3_MULTICAST_LIST = 0x01010103,
    OID_802_3_MAXIMUM_LIST_SIZE = 0x01010104,
    OID_OFFLOAD_ENCAPSULATION = 0x0101010A,
    OID_802_3_RCV_ERROR_ALIGNMENT = 0x01020101,
    OID_802_3_XMIT_ONE_COLLISION = 0x01020102,
    OID_802_3_XMIT_MORE_COLLISIONS = 0x01020103,
    OID_802_3_XMIT_DEFERRED = 0x01020201,
    OID_802_3_XMIT_MAX_COLLISIONS = 0x01020202,
    OID_802_3_RCV_OVERRUN = 0x01020203,
    OID_802_3_XMIT_UNDERRUN = 0x01020204,
    OID_802_3_XMIT_HEARTBEAT_FAILURE = 0x01020205,
    OID_802_3_XMIT_TIMES_CRS_LOST = 0x01020206,
    OID_802_3_XMIT_LATE_COLLISIONS = 0x01020207,
    OID_TCP_TASK_OFFLOAD = 0xFC010201,
    OID_TCP_OFFLOAD_PARAMETERS = 0xFC01020C,
    OID_TCP_CONNECTION_OFFLOAD_HARDWARE_CAPABILITIES = 0xFC01020F,
    OID_PNP_CAPABILITIES = 0xFD010100,
    // The buffer holds an NDIS_DEVICE_POWER_STATE, so a request for full power carries 1.
    OID_PNP_SET_POWER = 0xFD010101,
    OID_PNP_QUERY_POWER = 0xFD010102,
    OID_PNP_ADD_WAKE_UP_PATTERN = 0xFD010103,
    OID_PNP_REMOVE_WAKE_UP_PATTERN = 0xFD010104,
    OID_PNP_ENABLE_WAKE_UP = 0xFD010106,
};

extern "C" {
VOID NdisMIndicateStatusEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS_INDICATION* StatusIndication);
// Finishes a reset whose handler returned NDIS_STATUS_PENDING. TRUE for AddressingReset makes NDIS
// send the packet filter and multicast list again, which is needed when the reset lost them.
VOID NdisMResetComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status, BOOLEAN AddressingReset);
// Used just for requests whose handler returned NDIS_STATUS_PENDING, and once for each. Byte
// counts must be written before the call, because the request belongs to NDIS again afterwards.
VOID NdisMOidRequestComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_OID_REQUEST* OidRequest, NDIS_STATUS Status);
}
