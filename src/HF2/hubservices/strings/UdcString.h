#pragma once
#include <string>

// The stateless widget helpers; each room declares the ones it holds.
namespace ServicesHelp {
// One hub-controller string of an opened hub as text: "hce_languageid" (the language ID in decimal),
// "hce_manufacturer", "hce_product" or "hce_serial" (the descriptor the string's index names, empty
// for index 0 or where the descriptors end). False when an XDATA read fails; value keeps what the walk
// last put in it.
bool UpdateUDCString(int hubIndex, const std::string& name, std::string& value);
}  // namespace ServicesHelp
