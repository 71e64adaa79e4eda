// The widget programmers: the widget values of a ".json" file turned into one configuration block
// written to outputPath, one programmer per family. Names and values are in file order, paired by
// position. Each answers true when the block file was written; it leaves the writer it made in
// L3Services::m_pBinWriter for program_json_values to delete, and a failure's reason in the hub's
// last error.
#pragma once
#include <string>
#include <vector>

namespace ServicesHelp {
bool QHB6390_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                    const std::vector<std::string>& values, const std::string& outputPath);
bool QHB31xx_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                    const std::vector<std::string>& values, const std::string& outputPath);
bool QHB32xx_program_widgets_values(int hubIndex, const std::vector<std::string>& names,
                                    const std::vector<std::string>& values, const std::string& outputPath);
}  // namespace ServicesHelp

using WidgetProgrammer = bool (*)(int hubIndex, const std::vector<std::string>& names,
                                  const std::vector<std::string>& values, const std::string& outputPath);

// The programmer of a hub family, or nullptr for a family without one (QHB3391, unknown hubs).
WidgetProgrammer WidgetProgrammerFor(int family);
