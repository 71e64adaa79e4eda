// The PHY models the controller is built with, and the identity registers each one answers.
#include "sim/qen12xx/Phy.h"

namespace sim {

namespace {
struct ModelRow {
    uint32_t identifier;
    uint8_t model;
    PhyFeatures features;
};

// Models with a token-ring bank also have the test page and a cable-test unit (page 4); the others have page 0 only.
// Model 35 takes its MAC interface mode (register 23) on a software reset, so the reset keeps it.
const ModelRow kModels[] = {
    {0x3B5C, 14, {{}, false, false, true, {}}},
    {0x3B5C, 19, {{1, 2, 4, Phy::kTestPage, Phy::kTokenRingPage}, true, true, false, {}, true}},
    {0x4D17, 34, {{}, true, false, false, {}}},
    {0x8083, 35, {{1, 2, 4, Phy::kTestPage, Phy::kTokenRingPage}, true, true, false, {23}, true}},
};

uint32_t Bit(uint32_t v, int n) { return (v >> n) & 1u; }
}  // namespace

PhyFeatures FeaturesOf(const QenPhyConfig& p) {
    for (const auto& row : kModels)
        if (row.identifier == p.identifier && row.model == p.model) return row.features;
    return {{}, true, false, false, {}};  // an unknown PHY: page 0 and clause-45 access
}

// Identifier bits 0-1 from register 2 bits 1-0, bits 8-15 from register 2 bits 9-2 and bits 18-23
// from register 2 bits 15-10, each run in reverse order.
uint16_t PhyIdRegister2(const QenPhyConfig& p) {
    const uint32_t id = p.identifier;
    uint32_t r2 = Bit(id, 0) << 1 | Bit(id, 1);
    for (int i = 0; i < 8; ++i) r2 |= Bit(id, 8 + i) << (9 - i);
    for (int i = 0; i < 6; ++i) r2 |= Bit(id, 18 + i) << (15 - i);
    return static_cast<uint16_t>(r2);
}

// Identifier bits 2-7 from register 3 bits 15-10; the model in bits 4-9, the revision in bits 0-3.
uint16_t PhyIdRegister3(const QenPhyConfig& p) {
    uint32_t r3 = (p.model & 0x3Fu) << 4 | (p.revision & 0xFu);
    for (int i = 0; i < 6; ++i) r3 |= Bit(p.identifier, 2 + i) << (15 - i);
    return static_cast<uint16_t>(r3);
}

}  // namespace sim
