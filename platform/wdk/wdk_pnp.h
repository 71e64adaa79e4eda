#pragma once
// NDIS 6.0 pause and restart of a miniport, its restart attributes, and the device events NDIS
// passes on (surprise removal, power profile).
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_oid.h"

inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_PAUSE_PARAMETERS = 0x8B;
inline constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_RESTART_PARAMETERS = 0x8C;
inline constexpr UCHAR NDIS_OBJECT_TYPE_RESTART_GENERAL_ATTRIBUTES = 0x8D;
inline constexpr UCHAR NDIS_OBJECT_TYPE_DEVICE_PNP_EVENT = 0x8E;

inline constexpr ULONG NDIS_PAUSE_NDIS_INTERNAL = 0x00000001;
inline constexpr ULONG NDIS_PAUSE_LOW_POWER = 0x00000002;

struct NDIS_MINIPORT_PAUSE_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    ULONG Flags;
    ULONG PauseReason;
};
inline constexpr UCHAR NDIS_MINIPORT_PAUSE_PARAMETERS_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_PAUSE_PARAMETERS_REVISION_1 = sizeof(NDIS_MINIPORT_PAUSE_PARAMETERS);

// One entry of the list NDIS passes to the restart handler; DataLength bytes of Data follow.
struct NDIS_RESTART_ATTRIBUTES {
    NDIS_RESTART_ATTRIBUTES* Next;
    NDIS_OID Oid;
    ULONG DataLength;
    UCHAR Data[1];
};
using PNDIS_RESTART_ATTRIBUTES = NDIS_RESTART_ATTRIBUTES*;

// The data of a restart-attributes entry of OID_GEN_MINIPORT_RESTART_ATTRIBUTES.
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
    ULONG SupportedOidListLength;
};
inline constexpr UCHAR NDIS_RESTART_GENERAL_ATTRIBUTES_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_RESTART_GENERAL_ATTRIBUTES_REVISION_1 = sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES);
inline constexpr NDIS_OID OID_GEN_MINIPORT_RESTART_ATTRIBUTES = 0x0001021D;

struct NDIS_MINIPORT_RESTART_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    PNDIS_RESTART_ATTRIBUTES RestartAttributes;
    ULONG Flags;
};
inline constexpr UCHAR NDIS_MINIPORT_RESTART_PARAMETERS_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_MINIPORT_RESTART_PARAMETERS_REVISION_1 = sizeof(NDIS_MINIPORT_RESTART_PARAMETERS);

enum NDIS_DEVICE_PNP_EVENT {
    NdisDevicePnPEventQueryRemoved = 0,
    NdisDevicePnPEventRemoved,
    NdisDevicePnPEventSurpriseRemoved,
    NdisDevicePnPEventQueryStopped,
    NdisDevicePnPEventStopped,
    NdisDevicePnPEventPowerProfileChanged,
    NdisDevicePnPEventFilterListChanged,
    NdisDevicePnPEventMaximum
};
// The 4-byte value of a power-profile event.
inline constexpr ULONG NdisPowerProfileBattery = 0;
inline constexpr ULONG NdisPowerProfileAcOnLine = 1;

struct NET_DEVICE_PNP_EVENT {
    NDIS_OBJECT_HEADER Header;
    NDIS_PORT_NUMBER PortNumber;
    NDIS_DEVICE_PNP_EVENT DevicePnPEvent;
    PVOID InformationBuffer;
    ULONG InformationBufferLength;
    UCHAR NdisReserved[2 * sizeof(PVOID)];
};
inline constexpr UCHAR NET_DEVICE_PNP_EVENT_REVISION_1 = 1;
inline constexpr USHORT NDIS_SIZEOF_NET_DEVICE_PNP_EVENT_REVISION_1 = sizeof(NET_DEVICE_PNP_EVENT);

extern "C" {
// A pause or restart the handler answered pending with ends here, exactly once.
VOID NdisMPauseComplete(NDIS_HANDLE MiniportAdapterHandle);
VOID NdisMRestartComplete(NDIS_HANDLE MiniportAdapterHandle, NDIS_STATUS Status);
}
