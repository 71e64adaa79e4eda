/*
 * Resolves QHB32XX widget names to registers and builds the Slot values that describe edits to
 * them; the builders themselves do not touch the hub. The key helpers go through Find and then
 * Bits or Write, so a name that is not found yields a default Slot instead of an error.
 * ApplySpecialRule offers a pair to the register rules and, if they decline it, to the port rules,
 * handing both the same list.
 */
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/widgets/Qhb32xxRules.h"

namespace Qhb32xx {

std::optional<WidgetRegister> RuleContext::Find(std::string_view name) const {
    const auto key = MakeWidgetKey(kHubFamilyQhb32xx, name);
    // A name without a key and a context without its tables end alike, in nullopt, so callers need
    // one test only.
    if (!key || !addresses || !masks) return std::nullopt;
    return FindWidgetRegister(*addresses, *masks, *key);
}

bool RuleContext::ReadByte(uint16_t address, uint8_t& byte) const {
    if (GetHubInstance()->XDataRead(hubIndex, address, &byte, 1, nullptr)) return true;
    WriteLog(1, "Failed : %s", kLogName);
    return false;
}

Slot Bits(bool set, uint16_t address, uint8_t data, uint16_t mask) {
    return Slot{address, mask, set ? OTP_MODE_SET_BITS : OTP_MODE_CLEAR_BITS, {data}};
}

Slot Write(uint16_t address, std::vector<uint8_t> data, uint16_t mask) {
    return Slot{address, mask, OTP_MODE_WRITE, std::move(data)};
}

Slot KeyBits(const RuleContext& c, bool set, std::string_view name) {
    const auto r = c.Find(name);
    if (!r) return Slot{};
    // The data is the low byte of the mask while the slot keeps the whole mask: 0x0110 gives data
    // 0x10.
    return Bits(set, r->address, static_cast<uint8_t>(r->mask & 0xFF), r->mask);
}

Slot KeyWrite(const RuleContext& c, std::string_view name, std::vector<uint8_t> data) {
    const auto r = c.Find(name);
    if (!r) return Slot{};
    return Write(r->address, std::move(data), r->mask);
}

RuleOutcome ApplySpecialRule(RuleContext& c, const std::string& name, const std::string& value,
                             std::vector<Slot>& out) {
    const RuleOutcome outcome = ApplyRegisterRule(c, name, value, out);
    // An outcome other than NotSpecial is final, so the port rules never see a name the register
    // rules took.
    if (outcome != RuleOutcome::NotSpecial) return outcome;
    return ApplyPortRule(c, name, value, out);
}

}  // namespace Qhb32xx
