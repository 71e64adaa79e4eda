/*
 * Finds the string lengths a configuration block writes by matching its data bytes against
 * register addresses. The three length widgets are looked up in a QHB6390 table, the block is
 * flattened into address and value pairs, and matches land in knownLength in the order
 * manufacturer, product, serial.
 */
#include "src/HF2/hubservices/inputs/ScanConfigBlock.h"

#include <optional>
#include <span>

#include "src/HF2/hubaccess/hub/ConfigBlockWalk.h"
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"

bool ScanConfigBlock(StringSettings& settings, const uint8_t* block, size_t length) {
    if (!block) return true;
    WidgetRegisterTable table;
    BuildWidgetRegisterTable(kHubFamilyQhb6390, table);
    const char* const lengthWidgets[3] = {"manufacturerlen", "productlen", "seriallen"};
    std::optional<WidgetRegister> registers[3];
    for (int s = 0; s < 3; ++s)
        registers[s] = FindWidgetRegister(table, *MakeWidgetKey(kHubFamilyQhb6390, lengthWidgets[s]));
    std::vector<BlockDataByte> data;
    CollectBlockData(std::span<const uint8_t>(block, length), data);
    for (const BlockDataByte& d : data) {
        // Writes of 12 and then 0 to one length register leave 12.
        if (d.value == 0) continue;
        for (int s = 0; s < 3; ++s)
            if (registers[s] && registers[s]->address == d.address) settings.knownLength[s] = d.value;
    }
    return true;
}
