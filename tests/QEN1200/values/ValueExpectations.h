#pragma once
// What every configuration value should read for an image built from an ini file: taken from the
// file's settings and the chip's layout, never from the image.
#include <map>
#include <string>

#include "src/HF2/QEN1200/base/LanIniSettings.h"
#include "src/HF2/QEN1200/values/LanValueRead.h"
#include "tests/QEN1200/user/IniFixture.h"

namespace hf2test {

using Expected = std::map<std::string, LanValueText>;

std::string Dec(long v);

// The golden file with every value set to something the builder keeps apart from its neighbours.
IniText Rich();

// The file for the high-speed-only chip 0x1230: its product ID, no SuperSpeed values.
IniText ForUsb2(IniText text);

// The value of every row: usb3 for chip 0x1200's layout, base the image's word pointer base.
Expected FromSettings(const LanIniSettings& s, bool usb3, int base);

std::string Show(const LanValueText& v);

}  // namespace hf2test
