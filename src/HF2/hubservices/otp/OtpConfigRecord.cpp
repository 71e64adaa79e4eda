/*
 * Prepares the register edits of a configuration block: a list starts as empty slots, and each
 * record is filled by a call that checks its length first.
 */
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

#include <cstring>

#include "src/HF2/hubaccess/base/DbgLog.h"

std::vector<OtpConfigRecord> NewOtpConfigRecordList() { return std::vector<OtpConfigRecord>(kOtpRecordListSize); }

bool MakeOtpConfigRecord(uint16_t count, uint16_t address, const uint8_t* data, uint16_t mask, int32_t mode,
                         uint8_t value, OtpConfigRecord& out) {
    out.address = address;
    out.mask = mask;
    out.mode = mode;
    if (count > kOtpRecordDataSize) {
        WriteLog(1, "MakeOtpConfigRecord : %u data bytes at %04x do not fit in one record of %d\n",
                 static_cast<unsigned>(count), address, kOtpRecordDataSize);
        // Count 0 makes the refused record look like an empty slot, though its address, mask and
        // mode are already set.
        out.count = 0;
        return false;
    }
    out.count = count;
    if (count == 1)
        out.data[0] = value;
    else if (data && count != 0)
        std::memcpy(out.data, data, count);
    return true;
}
