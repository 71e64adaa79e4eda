// Pool memory by tag.
#include <cstring>

#include "platform/wdk/standin.h"

using wdkstandin::K;

PVOID NdisAllocateMemoryWithTagPriority(NDIS_HANDLE, UINT Length, ULONG Tag, EX_POOL_PRIORITY) {
    return K().Allocate(Tag, Length);
}

VOID NdisFreeMemory(PVOID VirtualAddress, UINT, UINT) { K().Free(VirtualAddress); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WDK_STANDIN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WDK_STANDIN_SANITIZED 1
#endif

namespace wdkstandin {

// Sanitizers watch the bytes a memset writes; under them every area is written as it is.
void ZeroLargeMemory(void* destination, size_t length) {
#ifndef WDK_STANDIN_SANITIZED
    if (sim::kernel::HasCurrent() && K().ZeroPoolMemory(destination, length)) return;
#endif
    std::memset(destination, 0, length);
}

}  // namespace wdkstandin
