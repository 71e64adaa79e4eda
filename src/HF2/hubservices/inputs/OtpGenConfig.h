// Reader of OTPGEN_CONFIG ini files: raw XDATA patches given as
//   [OTPGEN_CONFIG]
//   XWRE_3000=12 34      write bytes from 0x3000 upward
//   XSET_411d=04         set bits
//   XCLR_3006=0x01       clear bits
// Values are hexadecimal bytes separated by blanks, commas or tabs.
#pragma once
#include <span>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

// Appends one record per key of the file's OTPGEN_CONFIG section at records[index], advancing
// index past each. Keys with an empty value (or "EMPTY") are passed over. False, with the reason
// logged and the records made so far kept, for a missing file or section, a key of another form,
// a value that is not a list of hexadecimal bytes or holds more bytes than a record, a list with
// no room left, or a section too large to read whole. A record's mask is left as it was.
bool ReadOtpGenConfig(const char* iniPath, int& index, std::span<OtpConfigRecord> records);
