// Pool memory by tag.
#include "platform/wdk/standin.h"

using wdkstandin::K;

// Passes both calls to the simulated kernel's pool; handle and priority, or length and flags on
// freeing, go unused.
PVOID NdisAllocateMemoryWithTagPriority(NDIS_HANDLE, UINT Length, ULONG Tag, EX_POOL_PRIORITY) {
    return K().Allocate(Tag, Length);
}

VOID NdisFreeMemory(PVOID VirtualAddress, UINT, UINT) { K().Free(VirtualAddress); }
