#pragma once
#include <cstdint>

// 1 when the device of hub index is in D1, D2 or D3, else 0. With noMatch set no device matches,
// so the answer is 0.
int GetHubPowerState(uint8_t index, int noMatch);
