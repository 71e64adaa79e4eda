// The names of the Ethernet error codes and the part-to-codename rows.
#include "src/HF2/QEN1200/lan/LanContext.h"

// Text for the numeric error codes, with each name at the index equal to its code: 3 gives
// QEN1200_ERROR_INVALID_HANDLE, so a new name goes at the end.
const char* const eth_error_names[kEthErrorNameCount] = {
    "QEN1200_ERROR_SUCCESS",           "QEN1200_ERROR_FAIL",
    "QEN1200_ERROR_DEVICE_NOT_FOUND",  "QEN1200_ERROR_INVALID_HANDLE",
    "QEN1200_ERROR_INVALID_PARAMETER", "QEN1200_ERROR_ACCESS_DENIED",
    "QEN1200_ERROR_ADAPTER_BUSY",
};

// The END row closes the table; new rows go before it.
const LanFamilyRow eth_family_table[] = {
    {"QEN1200", "HARTMOOR"}, {"QEN1207", "HARTMOOR"}, {"QEN1230", "HARTMOOR"}, {"QEN2293", "HARTMOOR"},
    {"QEN2294", "HARTMOOR"}, {"QEN2294", "HARTMOOR"}, {"END", "END"},
};
