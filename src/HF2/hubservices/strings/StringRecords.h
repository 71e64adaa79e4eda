// The string builders: one set of hub strings turned into register edits appended to a record list,
// the strings stored behind a changed one moved with it.
#pragma once
#include <span>

#include "src/HF2/hubservices/otp/OtpConfigRecord.h"
#include "src/HF2/hubservices/strings/StringSettings.h"

// Set by the serial-number block builder when it keeps a string of the existing block; a builder that
// uses one resets it.
extern int g_KeepManufacturer;
extern int g_KeepProduct;
extern int g_KeepUsb3Manufacturer;
extern int g_KeepUsb3Product;

namespace ServicesHelp {
// Each appends its edits at count, advancing it. False when a read it needs fails, a string is too
// long for its descriptor or the list is full; the edits made so far stay.
//
// USB 2.0 hub strings. Its last edit, the string-descriptor switch, goes into the slot at count
// without advancing it: the caller advances the count for it.
bool UpdateHubString(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex, int& count);
// Hub-controller strings; all three index registers are written.
bool UpdateHceString(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex, int& count);
// USB 3 strings (QHB31XX and QHB32XX).
bool UpdateUsb3String(std::span<OtpConfigRecord> records, StringSettings& settings, int hubIndex, int& count);
}  // namespace ServicesHelp
