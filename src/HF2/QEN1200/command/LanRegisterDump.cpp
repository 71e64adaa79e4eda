/*
 * Lays out register values already read as a hex table, four to a line behind the address of the
 * line's first value, and prints it as one string.
 */
#include <string>

#include "src/HF2/QEN1200/command/LanPrinters.h"
#include "src/HF2/hubaccess/base/Console.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

void PrintRegisterDump(const uint32_t* values, uint32_t startAddress, bool phy, uint32_t count) {
    // Controller registers are 4 bytes apart, PHY registers numbered one apart: four a line.
    const uint32_t lineStep = phy ? 4 : 16;
    std::string text = "\n<Addr> :<values>";
    uint32_t label = startAddress;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 4 == 0) {
            // Six controller registers from 0x0100 give two lines, labelled 0x0100 and 0x0110.
            if (i != 0) label += lineStep;
            text += StringPrintf("\n0x%04X :", static_cast<unsigned>(label));
        }
        text += phy ? StringPrintf("0x%04x ", static_cast<unsigned>(values[i] & 0xFFFF))
                    : StringPrintf("0x%08x ", static_cast<unsigned>(values[i]));
    }
    text += "\n";
    DirectText(text.c_str());
}
