#pragma once
#include <cstdint>

namespace sim::kernel {

// The interrupt request levels the driver's contexts run at.
enum class Irql : uint8_t { Passive = 0, Apc = 1, Dispatch = 2 };

inline const char* IrqlName(Irql irql) {
    switch (irql) {
        case Irql::Passive:
            return "PASSIVE_LEVEL";
        case Irql::Apc:
            return "APC_LEVEL";
        case Irql::Dispatch:
            return "DISPATCH_LEVEL";
    }
    return "?";
}

}  // namespace sim::kernel
