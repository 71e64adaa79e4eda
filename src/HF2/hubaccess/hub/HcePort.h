#pragma once
#include <cstdint>
#include <vector>

#include "platform/win32/win32.h"

// The product-ID word that OpenHubByVid stores; it joins the search list while there is room.
extern uint16_t g_HcePidWord;

// Hub-controller product IDs: the built-in ones, replaced by position by HCE_DEV_INFO of the
// settings file (HCE_PID1 .. HCE_PID10), then the product-ID word.
std::vector<uint16_t> ReadHcePidList();

// The port (1..n) of the hub whose device carries a hub-controller product ID; 0 when none.
ULONG FindHcePort(HANDLE hubHandle);
