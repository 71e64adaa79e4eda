// One register edit of a configuration block, and the fixed-size lists the programmers collect
// them in before they are sorted and encoded.
#pragma once
#include <cstdint>
#include <vector>

// What a record's data bytes do to their registers; the values are those of the block's mode record.
enum OtpWriteMode : int32_t {
    OTP_MODE_WRITE = 0,       // the bytes are the new register values, one per address upward
    OTP_MODE_SET_BITS = 1,    // the one bits of the byte are set in the register
    OTP_MODE_CLEAR_BITS = 2,  // the one bits of the byte are cleared in the register
};

constexpr int kOtpRecordDataSize = 259;   // data bytes one record can carry
constexpr int kOtpRecordListSize = 2048;  // records in one programming operation's list

struct OtpConfigRecord {
    uint16_t address = 0;  // XDATA address of the first byte
    uint16_t mask = 0;     // the widget's bit mask; informational only
    int32_t mode = OTP_MODE_WRITE;
    // A u16, as a byte cannot count up to the full data area; 0 marks an empty slot.
    uint16_t count = 0;
    uint8_t data[kOtpRecordDataSize] = {};
};

// A zero-filled list of kOtpRecordListSize records.
std::vector<OtpConfigRecord> NewOtpConfigRecordList();

// Fills one record. With count 1 the single value is the data byte (data is not read); with another
// count, count bytes are copied from data when it is given. A count beyond the data area is refused:
// the record is left empty, the reason logged, and the result is false.
bool MakeOtpConfigRecord(uint16_t count, uint16_t address, const uint8_t* data, uint16_t mask, int32_t mode,
                         uint8_t value, OtpConfigRecord& out);
