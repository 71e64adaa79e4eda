// Operations whose roads to the device are not part of this build yet. Each one fails and says
// so in the log, so that nothing can take an unbuilt operation for a working one.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CLibUsbHub.h"

namespace {
template <typename T>
T Pending(const char* operation, T failure) {
    WriteLog(1, "CLibUsbHub::%s : operation not available", operation);
    return failure;
}
}  // namespace
