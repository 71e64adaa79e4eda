/*
 * Picks the read routine for a hub family; an unlisted family gives nullptr, so a caller has to
 * test the result before calling through it.
 */
#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/WidgetReaders.h"

WidgetReader WidgetReaderFor(int family) {
    switch (family) {
        case kHubFamilyQhb6390:
            return ServicesHelp::read_widget_values;
        case kHubFamilyQhb31xx:
            return ServicesHelp::qhb31xx_read_widget_values;
        case kHubFamilyQhb32xx:
            return ServicesHelp::qhb32xx_read_widget_values;
        default:
            return nullptr;
    }
}
