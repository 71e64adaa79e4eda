#pragma once
// What the program says in the hub commands' end-to-end runs, as more than one test reads it.
#include <string>

namespace hf2test {

inline const std::string kWaiting = "Waiting for device arrival...\n";
// The batch's prompt between two devices.
inline const std::string kNextDevicePrompt =
    "Remove the device and Press any key to continue after inserting new device...\n";
// The QHB3198's IDs in a listing, and the line that shows it came.
inline const std::string kQhb3198 = "\"VID\":\"1D5C\",\"PID\":\"6198\",\"DID\":\"0100\"";
inline const std::string kDetected3198 = "New device detected - " + kQhb3198 + "\n";

// The one line of a run whose hub answered one read two ways.
inline const std::string kReadNotTheSameTwice = "The hub did not read the same twice: nothing was programmed\n";

}  // namespace hf2test
