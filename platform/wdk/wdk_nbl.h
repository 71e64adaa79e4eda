/*
 * Describes packets as nested chains: a NET_BUFFER_LIST holds per-packet metadata and points to
 * NET_BUFFERs, and each of those describes a byte range over a chain of MDLs. The Next pointers
 * link items on every level, and the macros are the access path into the fields. A driver creates
 * a list pool first, then MDLs over its own non-paged memory, then lists over those MDLs, and it
 * releases them in the reverse order.
 */
#pragma once
// NDIS 6.0 network data: memory descriptor lists, NET_BUFFER and NET_BUFFER_LIST with their pools
// and field macros.
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_types.h"

// With either bit set, MappedSystemVa already holds a usable system address, so no new mapping has
// to be made.
inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

// Describes one buffer of ByteCount bytes that begins ByteOffset bytes into the page at StartVa.
// Next continues the same data in another buffer.
struct MDL {
    MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
};
using PMDL = MDL*;

inline ULONG MmGetMdlByteCount(const MDL* Mdl) { return Mdl->ByteCount; }
// StartVa 0x10000 with ByteOffset 0x234 gives 0x10234. This is the described address; data access
// goes through MmGetSystemAddressForMdlSafe.
inline PVOID MmGetMdlVirtualAddress(const MDL* Mdl) { return static_cast<PUCHAR>(Mdl->StartVa) + Mdl->ByteOffset; }
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
using NDIS_MDL_ADDRESS_PRIORITY = MM_PAGE_PRIORITY;

struct NET_BUFFER {
    NET_BUFFER* Next;
    PMDL CurrentMdl;
    // DataOffset counts from the start of MdlChain, while this offset counts from the start of
    // CurrentMdl. With a first MDL of 60 bytes and DataOffset 100, CurrentMdl is the second MDL
    // and this field is 40. Whoever moves the data start has to keep the three fields in step.
    ULONG CurrentMdlOffset;
    ULONG DataLength;
    PMDL MdlChain;
    ULONG DataOffset;
    NDIS_HANDLE NdisPoolHandle;
    PVOID ProtocolReserved[6];
    PVOID MiniportReserved[4];
};
using PNET_BUFFER = NET_BUFFER*;

enum NDIS_NET_BUFFER_LIST_INFO {
    TcpIpChecksumNetBufferListInfo = 0,
    TcpLargeSendNetBufferListInfo,
    IPsecOffloadV1NetBufferListInfo,
    ClassificationHandleNetBufferListInfo,
    Ieee8021QNetBufferListInfo,
    NetBufferListCancelId,
    MediaSpecificInformation,
    NetBufferListFrameType,
    NetBufferListProtocolId,
    NetBufferListHashValue,
    NetBufferListHashInfo,
    WfpNetBufferListInfo,
    // Evaluates to 12, the number of slots above it, and sizes the NetBufferListInfo array.
    MaxNetBufferListInfo
};
// Shares slot 1 with the large send request, so writing the completion value destroys the segment
// size stored there.
inline constexpr NDIS_NET_BUFFER_LIST_INFO TcpOffloadBytesTransferred = TcpLargeSendNetBufferListInfo;

struct NET_BUFFER_LIST {
    NET_BUFFER_LIST* Next;
    PNET_BUFFER FirstNetBuffer;
    PVOID Context;
    NET_BUFFER_LIST* ParentNetBufferList;
    NDIS_HANDLE NdisPoolHandle;
    PVOID NdisReserved[2];
    PVOID ProtocolReserved[4];
    PVOID MiniportReserved[2];
    PVOID Scratch;
    NDIS_HANDLE SourceHandle;
    ULONG NblFlags;
    LONG ChildRefCount;
    ULONG Flags;
    NDIS_STATUS Status;
    PVOID NetBufferListInfo[MaxNetBufferListInfo];
};

// These macros expand to the field itself, so they can be assigned to as well as read.
#define NET_BUFFER_LIST_NEXT_NBL(_NBL) ((_NBL)->Next)
#define NET_BUFFER_LIST_FIRST_NB(_NBL) ((_NBL)->FirstNetBuffer)
#define NET_BUFFER_LIST_STATUS(_NBL) ((_NBL)->Status)
#define NET_BUFFER_LIST_FLAGS(_NBL) ((_NBL)->Flags)
#define NET_BUFFER_LIST_MINIPORT_RESERVED(_NBL) ((_NBL)->MiniportReserved)
#define NET_BUFFER_LIST_INFO(_NBL, _Id) ((_NBL)->NetBufferListInfo[(_Id)])
#define NET_BUFFER_NEXT_NB(_NB) ((_NB)->Next)
#define NET_BUFFER_FIRST_MDL(_NB) ((_NB)->MdlChain)
#define NET_BUFFER_DATA_LENGTH(_NB) ((_NB)->DataLength)
#define NET_BUFFER_DATA_OFFSET(_NB) ((_NB)->DataOffset)
#define NET_BUFFER_CURRENT_MDL(_NB) ((_NB)->CurrentMdl)
#define NET_BUFFER_CURRENT_MDL_OFFSET(_NB) ((_NB)->CurrentMdlOffset)
#define NET_BUFFER_MINIPORT_RESERVED(_NB) ((_NB)->MiniportReserved)

inline constexpr UCHAR NDIS_OBJECT_TYPE_DEFAULT = 0x80;
inline constexpr UCHAR NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1 = 1;
// 4 bytes of header, 1 + 1 + 2 for the next three fields and 4 + 4 for tag and data size make 16.
inline constexpr USHORT NDIS_SIZEOF_NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1 = 16;
inline constexpr UCHAR NDIS_PROTOCOL_ID_DEFAULT = 0;

struct NET_BUFFER_LIST_POOL_PARAMETERS {
    NDIS_OBJECT_HEADER Header;
    UCHAR ProtocolId;
    BOOLEAN fAllocateNetBuffer;
    USHORT ContextSize;
    ULONG PoolTag;
    ULONG DataSize;
};
using PNET_BUFFER_LIST_POOL_PARAMETERS = NET_BUFFER_LIST_POOL_PARAMETERS*;
static_assert(sizeof(NET_BUFFER_LIST_POOL_PARAMETERS) == NDIS_SIZEOF_NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1);

extern "C" {
// Each pool, list and MDL is memory of the kernel's pool: what is left at unload is a leak.
NDIS_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE NdisHandle, PNET_BUFFER_LIST_POOL_PARAMETERS Parameters);
// Every list of the pool must have been freed.
VOID NdisFreeNetBufferListPool(NDIS_HANDLE PoolHandle);
// A list with one NET_BUFFER over MdlChain (from a pool that allocates a NET_BUFFER with each list).
PNET_BUFFER_LIST NdisAllocateNetBufferAndNetBufferList(NDIS_HANDLE PoolHandle, USHORT ContextSize,
                                                       USHORT ContextBackFill, PMDL MdlChain, ULONG DataOffset,
                                                       SIZE_T DataLength);
VOID NdisFreeNetBufferList(PNET_BUFFER_LIST NetBufferList);
// An MDL over non-paged memory, mapped to system space.
PMDL NdisAllocateMdl(NDIS_HANDLE NdisHandle, PVOID VirtualAddress, UINT Length);
// Frees the descriptor alone; the memory it describes stays with its owner and has to outlive the
// MDL.
VOID NdisFreeMdl(PMDL Mdl);
// Null when the mapping fails (a fault the tests can inject).
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, MM_PAGE_PRIORITY Priority);
}
