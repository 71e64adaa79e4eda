// Until the power handling and the receive path are in the driver, these answer for them: no wake
// filter is programmed and there is no count to clear. Their own definitions take the place of
// these weak ones.
#include "ethernet/qen1200/windows/ndis6/BringUpCallouts.h"

__attribute__((weak)) ULONG ProgramWakeFilters(AdapterContext*) { return 0; }
__attribute__((weak)) VOID ClearCorruptReceiveCount(AdapterContext*) {}
