#pragma once
#include <cstdint>
#include <cstdio>

// Command-line options and run-time switches of the whole program; main thread only.
struct CmdFlags {
    uint8_t consoleSilent = 0;
    uint8_t logOff = 0;
    uint8_t logLevel0Only = 0;
    FILE* logFile = nullptr;
    uint8_t autoReboot = 0;
    int portChainMode = 0;
    uint8_t programSingle = 0;
    uint8_t batchMode = 0;
    uint8_t installDeviceVsm = 0;
    int otpLock = 0;
    int autoReprogram = 1;
    uint8_t hubsFound = 0;
    int convertOnly = 0;
    int mergeIntoSpiImage = 0;
    uint8_t lanProgramSingle = 0;
    uint8_t lanBatchMode = 0;
};

extern CmdFlags g_CmdFlags;
