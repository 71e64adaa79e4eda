// Until the link handling, the power handling and the receive filter are in the driver, these
// answer for them: the media state goes unreported, no wake source or filter is programmed. Their
// own definitions take the place of these weak ones.
#include "ethernet/qen1200/windows/ndis6/BringUpCallouts.h"

__attribute__((weak)) ULONG UpdateLinkState(AdapterContext*) { return 0; }
__attribute__((weak)) ULONG SetPhyWakeInterrupts(AdapterContext*, ULONG) { return 0; }
__attribute__((weak)) ULONG ProgramWakeFilters(AdapterContext*) { return 0; }
__attribute__((weak)) ULONG RestoreReceiveFilter(AdapterContext*) { return 0; }
__attribute__((weak)) VOID ClearCorruptReceiveCount(AdapterContext*) {}
