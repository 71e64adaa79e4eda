// One step of a pass-through command table.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubaccess/spi/SpiFlash.h"

bool RunSpiCommandStep(HubRecord* record, const SpiCommandStep& step) {
    if (step.direction == kSpiStepEnd) return true;
    if (!record) return false;
    CHubClassVirtual* hubs = GetHubInstance();
    if (step.direction == kSpiStepWrite) {
        // Only bytes the step holds go out.
        if (step.length == 0 || step.length > step.bytes.size()) {
            WriteLog(1, "SPI command step : %u bytes to send from a buffer of %zu", step.length, step.bytes.size());
            return false;
        }
        return hubs->SpiPassThruTransfer(record, false, step.bytes.data(), step.length, step.total);
    }
    if (step.direction == kSpiStepRead) {
        // The response lands in the step's buffer: never more than it holds.
        if (step.total == 0 || step.total > step.bytes.size()) {
            WriteLog(1, "SPI command step : %u response bytes for a buffer of %zu", step.total, step.bytes.size());
            return false;
        }
        return hubs->SpiPassThruTransfer(record, true, step.bytes.data(), step.length, step.total);
    }
    WriteLog(1, "SPI command step : unknown direction %d", step.direction);
    return false;
}
