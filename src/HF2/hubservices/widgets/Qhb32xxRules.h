// The QHB32XX widgets that change several registers, derive one register from another or decide
// from the hub's current state, and what the programmer gathers for them before any record is made.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/HF2/hubmodel/WidgetRegisterTable.h"
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

namespace Qhb32xx {

constexpr int kPorts = 7;
constexpr const char* kLogName = "ServicesHelp::QHB32xx_program_widgets_values";
constexpr uint8_t kNotGiven = 2;

// Values other widgets depend on, from the whole list (the last occurrence counts). Index 1..7 is the port.
struct PrePass {
    uint8_t usb3PortMap[kPorts + 1] = {};
    uint8_t nrRequest[kPorts + 1] = {kNotGiven, kNotGiven, kNotGiven, kNotGiven,
                                     kNotGiven, kNotGiven, kNotGiven, kNotGiven};
    uint8_t usb3NrRequest[kPorts + 1] = {kNotGiven, kNotGiven, kNotGiven, kNotGiven,
                                         kNotGiven, kNotGiven, kNotGiven, kNotGiven};
    uint8_t hceRequest = kNotGiven;
    uint8_t usb3PortCount = 0;
    bool usb3PortCountGiven = false;
    uint8_t port6Split = 0;
};

// Decisions made once per call.
struct OnceFlags {
    bool mappingPreamble = false;
    bool usb2Compound = false;
    bool usb3Compound = false;
};

// One slot of the record list as a rule fills it; no data leaves the slot empty.
struct Slot {
    uint16_t address = 0;
    uint16_t mask = 0;
    int32_t mode = OTP_MODE_WRITE;
    std::vector<uint8_t> data;
};

// What the rules of one programming call share.
struct RuleContext {
    uint8_t hubIndex = 0;
    uint32_t connectionKind = 0;
    const WidgetValueMap* addresses = nullptr;  // the call's copies of the register maps
    const WidgetValueMap* masks = nullptr;
    PrePass pre;
    OnceFlags once;

    // The register of "QHB32XX_" + name; nothing when the table lacks the key.
    std::optional<WidgetRegister> Find(std::string_view name) const;
    // One XDATA byte; a failed read is logged "Failed : <programmer>" and answers false.
    bool ReadByte(uint16_t address, uint8_t& byte) const;
};

// Slots as the rules make them: a set or clear of one byte, a write; those of a key take its
// register (its own bits for Bits) and leave the slot empty when the table lacks the key.
Slot Bits(bool set, uint16_t address, uint8_t data, uint16_t mask = 0);
Slot Write(uint16_t address, std::vector<uint8_t> data, uint16_t mask = 0);
Slot KeyBits(const RuleContext& c, bool set, std::string_view name);
Slot KeyWrite(const RuleContext& c, std::string_view name, std::vector<uint8_t> data);

enum class RuleOutcome { NotSpecial, Done, Failed };

// Reads the SuperSpeed port map from the hub into the pre-pass values: the map registers when
// 0x3858 bit 0 is set, else the ports whose per-port register has bit 5 clear numbered in order.
bool ReadUsb3PortMap(RuleContext& c);

// The rule of name, if it has one: its slots appended to out (the first is the widget's current
// record). Failed after a failed read or a value the hub cannot take; the reason is logged.
RuleOutcome ApplySpecialRule(RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out);

// The rules by topic; each is given only names of its own topic.
RuleOutcome ApplyPortRule(RuleContext& c, const std::string& name, const std::string& value, std::vector<Slot>& out);
RuleOutcome ApplyRegisterRule(RuleContext& c, const std::string& name, const std::string& value,
                              std::vector<Slot>& out);

}  // namespace Qhb32xx
