// The QHB32XX widgets that change several registers, derive one register from another or decide
// from the hub's current state, and what the programmer gathers for them before any record is made.
//
// Every rule takes at least one slot of the record list: the widget's current record, which keeps
// the widget's register with no data when the rule makes no edit there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/HF2/hubservices/widgets/WidgetProgramFrame.h"

namespace WidgetProgram {

struct Qhb32xxState {
    static constexpr int kPorts = 7;
    static constexpr uint8_t kNotGiven = 2;

    // From the whole list, the last occurrence counting; index 1..7 is the port.
    uint8_t usb3PortMap[kPorts + 1] = {};
    uint8_t nrRequest[kPorts + 1] = {2, 2, 2, 2, 2, 2, 2, 2};      // USB 2.0 non-removable requests
    uint8_t usb3NrRequest[kPorts + 1] = {2, 2, 2, 2, 2, 2, 2, 2};  // SuperSpeed non-removable requests
    uint8_t hceRequest = kNotGiven;
    uint8_t usb3PortCount = 0;
    bool usb3PortCountGiven = false;
    uint8_t port6Split = 0;
    // The hub's road, which the compound decisions depend on.
    uint32_t connectionKind = HUB_CONNECTION_NONE;
    // Made once per call.
    bool mappingPreambleMade = false;
    bool usb2CompoundMade = false;
    bool usb3CompoundMade = false;
};

// The pre-pass over every pair: the string groups and the values of the state; false for a refused
// value.
bool Qhb32xxPrePass(Frame& f, Qhb32xxState& s, WidgetStrings& strings, const std::vector<std::string>& names,
                    const std::vector<std::string>& values);

// The SuperSpeed port map read from the hub: the map registers' nibbles when 0x3858 bit 0 is set,
// else the ports whose per-port register has bit 5 clear numbered in port order (the others 0).
bool ReadQhb32xxPortMap(Frame& f, Qhb32xxState& s);

// The pair's own rule, or Next for a name without one (the generic rule takes it).
Rule Qhb32xxSpecialWidget(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text);

// The rules by topic, each Next for names of the other.
Rule Qhb32xxPortWidget(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text);
Rule Qhb32xxRegisterWidget(Frame& f, Qhb32xxState& s, const std::string& name, const std::string& text);

// The slot of a rule that made no edit at the widget's own register; a later slot left empty.
bool EmptySlot(Frame& f, const std::string& name);
bool Gap(Frame& f);
// A set (or clear) of the bits of name's register; a register the table lacks gets no record, and
// the slot stays empty.
bool KeyBits(Frame& f, bool set, const std::string& name);

}  // namespace WidgetProgram
