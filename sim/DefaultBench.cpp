#include "sim/Bench.h"

namespace sim {

// The bench that `hf2main` creates as hf2bench/ when no bench is named.
const char* DefaultBenchJson() {
    return R"({
  "host": {
    "admin": true,
    "wow64": "yes",
    "architecture": 9,
    "windowsDir": "C:\\Windows"
  },
  "clock": { "start": "now" },
  "console": { "mode": "auto" },
  "registry": [
    {
      "view": 64,
      "key": "HKLM\\System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
      "values": { "Class": { "sz": "USB" } }
    }
  ],
  "services": {},
  "systemFiles": []
}
)";
}

}  // namespace sim
