/*
 * Lays out the records through which a miniport describes itself to NDIS and through which NDIS
 * pauses, restarts and notifies it. They start with a common header, except for the restart list
 * entries and the parts nested inside the offload record. The driver fills the general and offload
 * attributes and passes either through one union; restart settings come back as a linked list of
 * OID-tagged entries. Fixed sizes are checked at compile time where a numeric size is given, so a
 * field added, dropped or reordered with a change in size stops the build.
 */
#pragma once
// NDIS 6.0 adapter attributes beyond the registration: the general and offload attribute records,
// the offload record, and what NDIS hands the pause, restart and device-event handlers.
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_oid.h"

inline constexpr UCHAR NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1 = 216;
inline constexpr UCHAR NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1 = 40;
inline constexpr UCHAR NDIS_OBJECT_TYPE_OFFLOAD = 0xA7;
inline constexpr UCHAR NDIS_OFFLOAD_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_NDIS_OFFLOAD_REVISION_1 = 112;
inline constexpr UCHAR NDIS_OBJECT_TYPE_RESTART_GENERAL_ATTRIBUTES = 0xA2;
inline constexpr UCHAR NDIS_RESTART_GENERAL_ATTRIBUTES_REVISION_1 = 1;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_PAUSE_PARAMETERS = 0x8C;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_RESTART_PARAMETERS = 0x8D;
inline constexpr UCHAR NDIS_OBJECT_TYPE_NET_DEVICE_PNP_EVENT = 0xA4;

inline constexpr ULONG NdisMedium802_3 = 0;
inline constexpr ULONG NdisPhysicalMedium802_3 = 14;
// All 64 bits are set, so the value cannot be mistaken for a real speed in bits per second.
inline constexpr ULONG64 NDIS_LINK_SPEED_UNKNOWN = ~ULONG64{0};
inline constexpr ULONG NET_IF_ACCESS_BROADCAST = 2;
inline constexpr ULONG NET_IF_DIRECTION_SENDRECEIVE = 0;
inline constexpr ULONG NET_IF_CONNECTION_DEDICATED = 1;
inline constexpr USHORT IF_TYPE_ETHERNET_CSMACD = 6;
inline constexpr ULONG NDIS_DEVICE_WAKE_UP_ENABLE = 0x1;

// The general attributes (the adapter as NDIS shows it).
struct NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES {
    NDIS_OBJECT_HEADER Header;
    ULONG Flags;
    ULONG MediaType;
    ULONG PhysicalMediumType;
    ULONG MtuSize;
    ULONG64 MaxXmitLinkSpeed;
    ULONG64 XmitLinkSpeed;
    ULONG64 MaxRcvLinkSpeed;
    ULONG64 RcvLinkSpeed;
    ULONG MediaConnectState;
    ULONG MediaDuplexState;
    ULONG LookaheadSize;
    NDIS_PNP_CAPABILITIES* PowerManagementCapabilities;
    ULONG MacOptions;
    ULONG SupportedPacketFilters;
    ULONG MaxMulticastListSize;
    USHORT MacAddressLength;
    // Both address arrays have room for 32 bytes, but only the first MacAddressLength count, which
    // is 6 for Ethernet.
    UCHAR PermanentMacAddress[32];
    UCHAR CurrentMacAddress[32];
    PVOID RecvScaleCapabilities;
    ULONG AccessType;
    ULONG DirectionType;
    ULONG ConnectionType;
    USHORT IfType;
    BOOLEAN IfConnectorPresent;
    ULONG SupportedStatistics;
    ULONG SupportedPauseFunctions;
    ULONG DataBackFillSize;
    ULONG ContextBackFillSize;
    // The number of entries is the byte length divided by sizeof(NDIS_OID): 40 OIDs of four bytes
    // make a length of 160.
    NDIS_OID* SupportedOidList;
    ULONG SupportedOidListLength;  // in bytes
    ULONG AutoNegotiationFlags;
};
// The 216 bytes hold for 64-bit pointers and include the padding before the 64-bit speeds and the
// pointers. The same number is declared as the revision's size, so the two must change together.
static_assert(sizeof(NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES) ==
              NDIS_SIZEOF_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1);

// The two-bit fields of the offload record: 0 not supported, 1 supported (1 on and 2 off in a
// current configuration an offload set changed).
inline constexpr ULONG NDIS_OFFLOAD_NOT_SUPPORTED = 0, NDIS_OFFLOAD_SUPPORTED = 1;
// The value 1 is shared with NDIS_OFFLOAD_SUPPORTED, so a field can be read only by knowing
// whether its record states capabilities or a changed configuration.
inline constexpr ULONG NDIS_OFFLOAD_SET_ON = 1, NDIS_OFFLOAD_SET_OFF = 2;
// These are flags and can be combined: both together are 0x12.
inline constexpr ULONG NDIS_ENCAPSULATION_IEEE_802_3 = 0x2, NDIS_ENCAPSULATION_IEEE_802_3_P_AND_Q_IN_OOB = 0x10;

// Each direction and IP version has its own part, so an adapter can offer, say, transmit checksums
// for IPv4 alone. The IPv6 parts have no IpChecksum field because the IPv6 header carries no
// checksum.
struct NDIS_TCP_IP_CHECKSUM_OFFLOAD {
    struct {
        ULONG Encapsulation;
        ULONG IpOptionsSupported : 2;
        ULONG TcpOptionsSupported : 2;
        ULONG TcpChecksum : 2;
        ULONG UdpChecksum : 2;
        ULONG IpChecksum : 2;
    } IPv4Transmit, IPv4Receive;
    struct {
        ULONG Encapsulation;
        ULONG IpExtensionHeadersSupported : 2;
        ULONG TcpOptionsSupported : 2;
        ULONG TcpChecksum : 2;
        ULONG UdpChecksum : 2;
    } IPv6Transmit, IPv6Receive;
};
// Four parts of eight bytes each: one ULONG for the encapsulation and one that holds all the
// two-bit fields.
static_assert(sizeof(NDIS_TCP_IP_CHECKSUM_OFFLOAD) == 32);

struct NDIS_TCP_LARGE_SEND_OFFLOAD_V1 {
    struct {
        ULONG Encapsulation;
        ULONG MaxOffLoadSize;
        ULONG MinSegmentCount;
        ULONG TcpOptions : 2;
        ULONG IpOptions : 2;
    } IPv4;
};
static_assert(sizeof(NDIS_TCP_LARGE_SEND_OFFLOAD_V1) == 16);

struct NDIS_IPSEC_OFFLOAD_V1 {
    // Kept as plain words: they hold the place and size of this part in NDIS_OFFLOAD without
    // naming the fields within.
    ULONG Supported[5];
    ULONG IPv4AH;
    ULONG IPv4ESP;
};
static_assert(sizeof(NDIS_IPSEC_OFFLOAD_V1) == 28);

struct NDIS_TCP_LARGE_SEND_OFFLOAD_V2 {
    struct {
        ULONG Encapsulation;
        ULONG MaxOffLoadSize;
        ULONG MinSegmentCount;
    } IPv4;
    struct {
        ULONG Encapsulation;
        ULONG MaxOffLoadSize;
        ULONG MinSegmentCount;
        ULONG IpExtensionHeadersSupported : 2;
        ULONG TcpOptionsSupported : 2;
    } IPv6;
};
// The IPv4 part takes 12 bytes and the IPv6 part 16, since only the latter has a word of two-bit
// fields.
static_assert(sizeof(NDIS_TCP_LARGE_SEND_OFFLOAD_V2) == 28);

struct NDIS_OFFLOAD {
    NDIS_OBJECT_HEADER Header;
    NDIS_TCP_IP_CHECKSUM_OFFLOAD Checksum;
    NDIS_TCP_LARGE_SEND_OFFLOAD_V1 LsoV1;
    NDIS_IPSEC_OFFLOAD_V1 IPsecV1;
    NDIS_TCP_LARGE_SEND_OFFLOAD_V2 LsoV2;
    ULONG Flags;
};
// The parts add up without padding: 4 + 32 + 16 + 28 + 28 + 4 = 112.
static_assert(sizeof(NDIS_OFFLOAD) == NDIS_SIZEOF_NDIS_OFFLOAD_REVISION_1);

struct NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES {
    NDIS_OBJECT_HEADER Header;
    NDIS_OFFLOAD* DefaultOffloadConfiguration;
    NDIS_OFFLOAD* HardwareOffloadCapabilities;
    // The two connection offload records are untyped here; only the pointer's size matters to the
    // 40-byte layout.
    PVOID DefaultTcpConnectionOffloadConfiguration;
    PVOID TcpConnectionOffloadHardwareCapabilities;
};
static_assert(sizeof(NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES) ==
              NDIS_SIZEOF_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1);

// Every member begins with the same header, so a reader looks at Header first and picks the member
// by its type. A new member has to keep the header in front.
union NDIS_MINIPORT_ADAPTER_ATTRIBUTES {
    NDIS_OBJECT_HEADER Header;
    NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES RegistrationAttributes;
    NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES GeneralAttributes;
    NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES OffloadAttributes;
};

struct NDIS_MINIPORT_PAUSE_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    ULONG Flags;
    ULONG PauseReason;
};

// One entry of the restart attributes: Data holds DataLength bytes of the OID's record.
struct NDIS_RESTART_ATTRIBUTES {
    NDIS_RESTART_ATTRIBUTES* Next;
    NDIS_OID Oid;
    ULONG DataLength;
    // The array is declared with one element but runs on for DataLength bytes, so an entry must be
    // allocated with room for all of them. The alignment lets a record with 64-bit fields or
    // pointers be read in place.
    alignas(8) UCHAR Data[1];
};
using PNDIS_RESTART_ATTRIBUTES = NDIS_RESTART_ATTRIBUTES*;
inline constexpr NDIS_OID OID_GEN_MINIPORT_RESTART_ATTRIBUTES = 0x0001021D;

struct NDIS_RESTART_GENERAL_ATTRIBUTES {
    NDIS_OBJECT_HEADER Header;
    ULONG MtuSize;
    ULONG64 MaxXmitLinkSpeed;
    ULONG64 MaxRcvLinkSpeed;
    ULONG LookaheadSize;
    ULONG MacOptions;
    ULONG SupportedPacketFilters;
    ULONG MaxMulticastListSize;
    PVOID RecvScaleCapabilities;
    ULONG AccessType;
    ULONG Flags;
    ULONG ConnectionType;
    ULONG SupportedStatistics;
    ULONG DataBackFillSize;
    ULONG ContextBackFillSize;
    NDIS_OID* SupportedOidList;
    ULONG SupportedOidListLength;  // in bytes
};
// Taken from sizeof, so it follows any edit of the structure and does not check the layout as the
// numeric sizes above do.
inline constexpr USHORT NDIS_SIZEOF_RESTART_GENERAL_ATTRIBUTES_REVISION_1 = sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES);

struct NDIS_MINIPORT_RESTART_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    PNDIS_RESTART_ATTRIBUTES RestartAttributes;
    ULONG Flags;
};

// The underlying type is fixed because the value is a field of NET_DEVICE_PNP_EVENT. The numbers
// run on from 0 to 5, so an entry put in the middle would shift those after it.
enum NDIS_DEVICE_PNP_EVENT : ULONG {
    NdisDevicePnPEventQueryRemoved = 0,
    NdisDevicePnPEventRemoved,
    NdisDevicePnPEventSurpriseRemoved,
    NdisDevicePnPEventQueryStopped,
    NdisDevicePnPEventStopped,
    NdisDevicePnPEventPowerProfileChanged,
};
// The values carried in the InformationBuffer of a power profile event.
inline constexpr ULONG NdisPowerProfileBattery = 0, NdisPowerProfileAcOnline = 1;

struct NET_DEVICE_PNP_EVENT {
    NDIS_OBJECT_HEADER Header;
    NDIS_PORT_NUMBER PortNumber;
    NDIS_DEVICE_PNP_EVENT DevicePnPEvent;
    PVOID InformationBuffer;
    ULONG InformationBufferLength;
    UCHAR NdisReserved[2 * sizeof(PVOID)];
};
