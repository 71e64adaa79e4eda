/*
 * Ties each driver tool's file name to the function that plays it, so a call finds it in any
 * folder.
 */
#include "sim/tools/DriverTools.h"

#include "sim/Machine.h"

namespace sim {

void RegisterDriverTools(Machine& m) {
    m.tools.RegisterFileName("dpinst.exe", Dpinst);
    m.tools.RegisterFileName("ClassFilterTool.exe", ClassFilterTool);
    m.tools.RegisterFileName("register_vsm_filter.bat", RegisterVsmFilterBatch);
    m.tools.RegisterFileName("devcon.exe", Devcon);
}

}  // namespace sim
