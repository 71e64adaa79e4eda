// Network buffer list pools, lists with their NET_BUFFER, and MDLs: all of them memory of the
// kernel's pool, so that what the driver leaves is named at unload.
#include <cstring>

#include "platform/wdk/standin.h"
#include "sim/kernel/Pool.h"

using wdkstandin::K;

namespace {

// Builds buffer list pools, lists and MDLs as blocks of the simulated kernel's pool. A pool record
// carries a magic number that PoolOf checks before the record is used, the tag its lists are
// allocated under, and a count of live lists. A list points back to its pool, so freeing it needs
// no other handle, and the pool has to outlive its lists. MDLs belong to no such pool and are not
// counted; they go under a tag of their own.
constexpr uint32_t kPoolMagic = 0x4C424E50;  // a live pool record
constexpr uint32_t kMdlTag = 0x206C644D;     // "Mdl "

struct NblPool {
    uint32_t magic;
    uint32_t tag;
    LONG live;  // lists allocated from it and not yet freed
    BOOLEAN allocateNetBuffer;
};

// A list and its NET_BUFFER in one block.
struct NblBlock {
    // Must stay the first member: NdisFreeNetBufferList casts the list's address back to the whole
    // block.
    NET_BUFFER_LIST list;
    NET_BUFFER buffer;
};

// Turns a handle into its pool record, or reports a violation and returns null so that the caller
// stops. The call name serves only the message.
NblPool* PoolOf(NDIS_HANDLE handle, const char* call) {
    auto* p = static_cast<NblPool*>(handle);
    if (!p || p->magic != kPoolMagic) {
        K().Violate("use-after-free", std::string(call) + " with a handle that is no live buffer list pool");
        return nullptr;
    }
    return p;
}

}  // namespace

NDIS_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE, PNET_BUFFER_LIST_POOL_PARAMETERS Parameters) {
    K().Point();
    if (!Parameters || Parameters->Header.Type != NDIS_OBJECT_TYPE_DEFAULT ||
        Parameters->Header.Revision < NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1 ||
        Parameters->Header.Size < NDIS_SIZEOF_NET_BUFFER_LIST_POOL_PARAMETERS_REVISION_1)
        return nullptr;
    // Asked before anything is allocated, so an injected failure leaves nothing to undo.
    if (K().AllocationFails("NdisAllocateNetBufferListPool")) return nullptr;
    auto* p = static_cast<NblPool*>(K().PoolAllocate(Parameters->PoolTag, sizeof(NblPool)));
    if (!p) return nullptr;
    *p = NblPool{kPoolMagic, Parameters->PoolTag, 0, Parameters->fAllocateNetBuffer};
    return p;
}

VOID NdisFreeNetBufferListPool(NDIS_HANDLE PoolHandle) {
    NblPool* p = PoolOf(PoolHandle, "NdisFreeNetBufferListPool");
    if (!p) return;
    // Lists still out are reported, but the pool is freed all the same.
    if (p->live)
        K().Violate("freed-in-use", "buffer list pool (tag '" + sim::kernel::TagName(p->tag) + "') freed with " +
                                        std::to_string(p->live) + " list(s) not freed");
    // Cleared before the block goes back, so that a stale handle does not pass PoolOf on the old
    // magic number.
    p->magic = 0;
    K().Free(p);
}

PNET_BUFFER_LIST NdisAllocateNetBufferAndNetBufferList(NDIS_HANDLE PoolHandle, USHORT ContextSize, USHORT,
                                                       PMDL MdlChain, ULONG DataOffset, SIZE_T DataLength) {
    K().Point();
    NblPool* p = PoolOf(PoolHandle, "NdisAllocateNetBufferAndNetBufferList");
    if (!p) return nullptr;
    // The block has no room for a context area, so a nonzero ContextSize is refused rather than
    // ignored.
    if (!p->allocateNetBuffer || ContextSize) {
        K().Violate("bad-pool",
                    "NdisAllocateNetBufferAndNetBufferList from a pool that allocates no NET_BUFFER, "
                    "or with a context");
        return nullptr;
    }
    if (K().AllocationFails("NdisAllocateNetBufferAndNetBufferList")) return nullptr;
    auto* b = static_cast<NblBlock*>(K().PoolAllocate(p->tag, sizeof(NblBlock)));
    if (!b) return nullptr;
    std::memset(b, 0, sizeof *b);
    b->list.FirstNetBuffer = &b->buffer;
    b->list.NdisPoolHandle = p;
    // The MDL chain is borrowed: freeing the list leaves the MDLs and their data to the caller.
    b->buffer.MdlChain = b->buffer.CurrentMdl = MdlChain;
    // Both offsets can be equal because the current MDL is the first one; this holds while
    // DataOffset lies within that MDL.
    b->buffer.DataOffset = b->buffer.CurrentMdlOffset = DataOffset;
    b->buffer.DataLength = static_cast<ULONG>(DataLength);
    b->buffer.NdisPoolHandle = p;
    ++p->live;
    return &b->list;
}

VOID NdisFreeNetBufferList(PNET_BUFFER_LIST NetBufferList) {
    K().Point();
    if (!NetBufferList) return;
    NblPool* p = PoolOf(NetBufferList->NdisPoolHandle, "NdisFreeNetBufferList");
    if (!p) return;
    // Lowered here so that NdisFreeNetBufferListPool finds zero once the last list is back.
    --p->live;
    K().Free(reinterpret_cast<NblBlock*>(NetBufferList));
}

PMDL NdisAllocateMdl(NDIS_HANDLE, PVOID VirtualAddress, UINT Length) {
    K().Point();
    if (!VirtualAddress || Length == 0) return nullptr;
    if (K().AllocationFails("NdisAllocateMdl")) return nullptr;
    auto* m = static_cast<PMDL>(K().PoolAllocate(kMdlTag, sizeof(MDL)));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof *m);
    m->Size = sizeof(MDL);
    m->MdlFlags = MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL;
    // The full address is kept, with ByteOffset left at zero. Address 0x10234 is stored whole, not
    // as page 0x10000 and offset 0x234, so base plus offset still gives the right place.
    m->StartVa = VirtualAddress;
    m->MappedSystemVa = VirtualAddress;
    m->ByteCount = Length;
    return m;
}

VOID NdisFreeMdl(PMDL Mdl) {
    K().Point();
    // Frees this one MDL and does not follow its Next link, so a chain has to be freed piece by
    // piece.
    if (Mdl) K().Free(Mdl);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, MM_PAGE_PRIORITY) {
    K().Point();
    // A test can make the mapping fail, which the driver sees as null, just as for a null MDL.
    if (!Mdl || K().Fails("MmGetSystemAddressForMdlSafe")) return nullptr;
    return Mdl->MappedSystemVa;
}
