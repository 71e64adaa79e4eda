#pragma once
#include <cstdint>

struct LanContext;

// "/gl": the information the letter selects, printed when its request succeeded. 0, the failed
// request's code, or 2 for a letter without a request.
uint32_t HandleLanGetCommand(LanContext& context, char letter, uint32_t index);
