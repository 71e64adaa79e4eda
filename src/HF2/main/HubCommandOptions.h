#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The state of one hub command: what the option scan read, and what its passes keep from one device
// to the next (the serial counter, the total time, the last failure code).
struct HubCommandOptions {
    bool programSpi = false;       // "/pspi"
    bool readSpi = false;          // "/rspi"
    bool readConfigArea = false;   // "/cfg"
    bool readOtp = false;          // "/rotp"
    bool verifyRequested = false;  // "/cv", unless an SPI or read operation switches it off
    bool verifyGiven = false;      // "/cv" was on the command line
    bool parse = false;            // "/parse"
    bool measureTime = false;      // "--time"
    bool eraseConfig = false;      // "/e"
    bool serialGiven = false;      // "/pser"

    bool indexGiven = false;
    int hubIndex = -1;
    int delayMs = 15000;

    std::string inputFile;
    std::string firmwareFile;
    std::string serialText;
    std::string verifyItems;
    std::string devicePath;

    // Batch serial numbers: the prefix and the counter. The counter is kept in 64 bits so that adding
    // the increment cannot wrap around past the maximum.
    std::string prefix;
    int64_t nextValue = 0;
    int64_t increment = 0;
    int64_t maximum = 0;

    int lastFailure = 0;
    uint64_t totalTimeUs = 0;  // over every pass of a batch
    int64_t frequency = 0;     // performance-counter ticks per second
};

constexpr int kHubExitOk = 0;
constexpr int kHubExitFailed = 1;
constexpr int kHubExitBadArguments = 2;
constexpr int kHubExitNoHub = 18;
// The longest batch prefix: the serial text is built from it.
constexpr size_t kMaxSerialPrefix = 255;
// Input files up to this size are configuration files only.
constexpr int64_t kMaxConfigFileSize = 0x2000;
// Input files above the configuration size up to this one are also firmware images: 64 KiB of
// firmware with its configuration area and room to spare.
constexpr int64_t kMaxFirmwareFileSize = 0x12000;

// The first phase of a hub command: every option in one scan, the batch serial options, and the
// refused combinations. Returns -1 when the command goes on, else its exit code.
int ReadHubCommandOptions(const std::vector<std::string>& args, HubCommandOptions& o);
