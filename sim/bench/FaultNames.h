#pragma once
#include <string_view>

namespace sim {

// The calls a fault rule may name and the actions it may carry: those the platform stand-ins, the
// device models and the kernel check for. A rule naming anything else would never fire, and its
// bench would run without the fault it was written for.
bool IsFaultCall(std::string_view call);
bool IsFaultAction(std::string_view action);

}  // namespace sim
