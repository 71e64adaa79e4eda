// The widget readers: one widget of an opened hub read back as text, one reader per family.
#pragma once
#include <string>

namespace ServicesHelp {
// Each answers true with the value in value, or false when a read fails, value left as it was.
bool read_widget_values(int hubIndex, std::string name, std::string& value);          // QHB6390
bool qhb31xx_read_widget_values(int hubIndex, std::string name, std::string& value);  // QHB31XX
bool qhb32xx_read_widget_values(int hubIndex, std::string name, std::string& value);  // QHB32XX
}  // namespace ServicesHelp

using WidgetReader = bool (*)(int hubIndex, std::string name, std::string& value);

// The reader of a hub family, or nullptr for a family without one (QHB3391, unknown hubs).
WidgetReader WidgetReaderFor(int family);
