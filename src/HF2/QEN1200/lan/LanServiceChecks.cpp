/*
 * Gates a service call on the device handle first and the adapter index second; a refusal logs one
 * line and returns false. The shorter form only builds the two log texts from the service's name
 * and hands them to the longer one, which makes the checks.
 */
#include "src/HF2/QEN1200/lan/LanServiceChecks.h"

#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

bool LanServiceReaches(LanContext& context, uint32_t index, const char* name) {
    const std::string handleLine = StringPrintf("%s : Invalid Driver handle", name);
    const std::string indexFormat =
        std::string(name) + " : Invalid lan adapter index %d,Total lan adapters were found %d";
    return LanServiceReaches(context, index, handleLine.c_str(), indexFormat.c_str());
}

bool LanServiceReaches(LanContext& context, uint32_t index, const char* handleLine, const char* indexFormat) {
    // Null for an index beyond the table: the refusal is still logged, but no code is stored
    // outside the array.
    LanAdapterRecord* record = index < kLanAdapterTableSize ? &context.adapters[index] : nullptr;
    if (!LanDeviceHandleValid(context)) {
        WriteLog(0, "%s", handleLine);
        if (record) record->lastError = QEN1200_ERROR_INVALID_HANDLE;
        return false;
    }
    if (g_LanAdapterCount == 0 || index >= g_LanAdapterCount || !record) {
        if (record) record->lastError = QEN1200_ERROR_DEVICE_NOT_FOUND;
        WriteLog(0, indexFormat, static_cast<int>(index), static_cast<int>(g_LanAdapterCount));
        return false;
    }
    return true;
}
