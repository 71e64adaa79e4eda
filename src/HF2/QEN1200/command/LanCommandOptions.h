#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/base/LanIniSettings.h"
#include "src/HF2/hubaccess/base/CommandPass.h"

// The state of one Ethernet command: what the option scan read, and what the passes of a batch keep
// from one device to the next (the counters, the total time, the last failure code).
struct LanCommandOptions {
    bool programEeprom = false;
    bool programOtp = false;
    bool readEeprom = false;
    bool readOtp = false;
    bool information = false;
    bool list = false;
    bool registerRead = false;
    bool registerWrite = false;
    bool erase = false;
    bool verify = false;
    bool measureTime = false;
    bool parseOnly = false;

    char infoLetter = 0;
    std::string verifyList;

    bool indexGiven = false;
    uint32_t index = 0;
    uint32_t delayMs = 15000;

    std::string inputFile;  // the argument after the command word, for programming

    bool serialGiven = false;
    std::optional<std::string> serialText;  // none for an empty "/pser" value
    bool macGiven = false;
    MacAddress mac{};

    // Batch serial numbers. The counter is kept in 64 bits so that a step past the maximum is seen
    // as such and never wraps onto a value already programmed.
    std::string prefix;
    int64_t nextValue = 0;
    int64_t increment = 0;
    int64_t maximum = 0;

    // Batch MAC addresses: the counter follows byte 5 of the address over the whole block.
    uint32_t macIncrement = 0;
    uint64_t macMaximum = 0;
    uint64_t macCounter = 0;

    uint32_t lastFailure = 0;
    uint64_t totalTimeUs = 0;  // over every pass of a batch
    int64_t frequency = 0;     // performance-counter ticks per second
};

constexpr int kLanExitOk = 0;
constexpr int kLanExitTimeOut = 1;
constexpr int kLanExitBadArguments = 2;
constexpr int kLanExitNoAdapter = 18;
// The longest batch prefix.
constexpr size_t kMaxLanSerialPrefix = 255;
// The largest MAC step: one byte of the address.
constexpr uint32_t kMaxMacIncrement = 255;

// The options of an Ethernet command in one scan: the selections, their values and the input file
// test. kCommandGoOn, or the exit code of a refusal.
int ScanLanOptions(const std::vector<std::string>& args, LanCommandOptions& o);
// The serial and MAC counters of a batch ("/bpl" only).
int ReadLanBatchOptions(const std::vector<std::string>& args, LanCommandOptions& o);
// The combination rules after the scan: kCommandGoOn, kLanExitOk when nothing is left to do, or the exit
// code of a refused combination.
int SettleLanSelections(LanCommandOptions& o);

// True for the options (of the scan and of a batch) that take the next element as their value.
bool LanOptionTakesValue(const std::string& arg);
