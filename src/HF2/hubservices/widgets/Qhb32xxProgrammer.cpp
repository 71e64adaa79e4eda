// The QHB32XX family's widget programmer: not built yet, the family is refused.
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/widgets/WidgetProgrammers.h"

bool ServicesHelp::QHB32xx_program_widgets_values(int hubIndex, const std::vector<std::string>&,
                                                  const std::vector<std::string>&, const std::string&) {
    WriteLog(1, "ServicesHelp::QHB32xx_program_widgets_values : QHB32XX hubs cannot be programmed from widgets");
    if (hubIndex >= 0 && hubIndex < kMaxHubs)
        if (HubRecord* r = GetHubInstance()->GetHubRecord(static_cast<uint8_t>(hubIndex)))
            r->dwLastError = HUB_ERR_UNSUPPORTED;
    return false;
}
