#pragma once
// Configuration values read back by name from an adapter's boot memory.
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/values/LanValueRead.h"

// Reads the adapter's boot configuration into its image (the EEPROM, the OTP from byte 0, or the
// second OTP configuration's 256 bytes from OTP byte 0x100) and appends one value per name.
// False for an adapter of another family, an unknown boot memory, a failed read or no names. A
// failed read's code is the adapter's last error and, when readFailure is given, *readFailure (0
// on every other way).
bool get_widgets_values(LanContext& context, uint32_t index, const std::vector<std::string>& names,
                        std::vector<LanValueText>& values, uint32_t* readFailure = nullptr);
// One value from the image as it stands in the record; no device access.
LanValueText get_widgets_value(LanContext& context, uint32_t index, const std::string& name);
// The bytes of the record's image that get_widgets_values reads, and their pointer base.
LanImageView LanBootImageView(const LanAdapterRecord& record);

// The values of a comma-terminated name list (text after the last comma is no name), one item per
// name: strings as they are, numbers as "0x%x", "NULL" for an empty string or a value not present.
// *readFailure (optional): the code of the read that failed, or of the adapter that could not be
// reached; 0 when nothing could be read for another reason (no configuration, no names).
bool VerifyWidgetItems(LanContext& context, uint32_t index, const std::string& nameList,
                       std::vector<std::string>& items, uint32_t* readFailure = nullptr);
// The same items, each followed by ",", in result (which grows as needed).
bool VerifyWidgetValues(LanContext& context, uint32_t index, const std::string& nameList, std::string& result);
