#pragma once
#include <cstddef>
#include <cstdint>

#include "src/HF2/hubservices/strings/StringSettings.h"

// The lengths a QHB6390 block sets for the manufacturer, product and serial strings become their
// known lengths; a later write replaces an earlier one, a write of 0 is no length. Nothing changes
// without a block. Always true.
bool ScanConfigBlock(StringSettings& settings, const uint8_t* block, size_t length);
