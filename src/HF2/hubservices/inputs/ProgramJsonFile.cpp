#include "src/HF2/hubservices/L3Services.h"
#include "src/HF2/hubservices/WorkFiles.h"
#include "src/HF2/hubservices/inputs/JsonWidgetFile.h"

bool L3Services::program_json_file(const char* path, uint32_t index) {
    // The block the widgets give is the run's; "bConfig.cfg" is only its copy.
    UserInputFiles inputs{path};
    std::vector<std::string> names, values;
    if (index >= 256 || !LoadJsonWidgetFile(path, static_cast<uint8_t>(index), names, values)) return false;
    return program_json_values(index, names, values);
}
