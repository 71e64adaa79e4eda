// The special widgets: the QHB31XX programmer's model of the hub's ports (collected from the pairs
// before any record is made) with its rules, and the rules the QHB6390 programmer shares.
#pragma once
#include <cstdint>
#include <string>

#include "src/HF2/hubservices/widgets/WidgetProgramFrame.h"

namespace WidgetProgram {

struct Qhb31xxPortModel {
    static constexpr int kPorts = 4;
    uint8_t numberOfPorts = 0;
    bool numberOfPortsGiven = false;
    uint8_t usb3NumberOfPorts = 0;
    uint8_t hceEnable = 2;
    uint8_t usb3Mapping[kPorts] = {0, 0, 0, 0};
    uint8_t enable[kPorts] = {1, 1, 1, 1};
    uint8_t usb3Enable[kPorts] = {1, 1, 1, 1};
    uint8_t nonRemovable[kPorts] = {2, 2, 2, 2};  // 2: not given
    uint8_t usb3NonRemovable[kPorts] = {2, 2, 2, 2};
    bool portsMatch = false;
    // Marks of one call.
    bool compoundWritten = false;
    bool bcWritten = false;
};

// The QHB31XX rule of a widget with one of its own, in the order the names are tested.
Rule Qhb31xxSpecialWidget(Frame& f, Qhb31xxPortModel& ports, const std::string& name, const std::string& text);

// Rules the QHB6390 programmer shares: the "xdataentry" and "xdataprogram" edits, and the
// HsRiseFall fields (4 x value set, its complement in the whole byte cleared).
Rule XdataWidget(Frame& f, const std::string& name, const std::string& text);
Rule HsRiseFallWidget(Frame& f, const std::string& name, const std::string& text, int ports);
// "portNmapping": the nibble set and cleared under the widget's mask; false for a refused value.
bool PortMappingEdits(Frame& f, const std::string& name, const std::string& text);
// The USB 2.0 compound bit, once per call (written is set): set when a non-removable port is given or
// read from the hub (ports still 2 take their bit of the "nrdeviceport1" register), else by the
// hub-controller enable and register 0x4130.
bool Usb2CompoundStep(Frame& f, uint8_t (&nonRemovable)[4], uint8_t hceEnable, bool& written);

}  // namespace WidgetProgram
