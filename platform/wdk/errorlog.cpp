// The error-log entry: written to the simulated kernel's event log.
#include <cstdarg>

#include "platform/wdk/standin.h"

// Gathers the variable arguments into a vector for the event log; NumberOfErrorValues must match
// the ULONGs really passed, since va_arg has no other way to know where they end.
VOID NdisWriteErrorLogEntry(NDIS_HANDLE NdisAdapterHandle, NDIS_ERROR_CODE ErrorCode, ULONG NumberOfErrorValues, ...) {
    std::vector<uint32_t> values;
    values.reserve(NumberOfErrorValues);
    va_list args;
    va_start(args, NumberOfErrorValues);
    for (ULONG i = 0; i < NumberOfErrorValues; ++i) values.push_back(va_arg(args, ULONG));
    va_end(args);
    wdkstandin::K().WriteEvent(reinterpret_cast<uintptr_t>(NdisAdapterHandle), ErrorCode, std::move(values));
}
