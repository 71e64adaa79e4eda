#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "src/HF2/hubmodel/WidgetRegisterTable.h"

class OtpBinWriter;

// The hub service object: the front end reaches every hub through it, by index.
// The widget register table (WidgetAddressMap, WidgetMaskMap, WidgetNameList) is part of it.
class L3Services : public WidgetRegisterTable {
public:
    L3Services();

    void get_lib_version(std::string& text);
    void get_usb_tree(std::vector<std::string>& lines);
    void get_usb_hubs(std::vector<std::string>& hubs);
    // A hub that comes back under another index while it is being opened is opened, marked and
    // reported there; openedIndex (when given) gets that index, or kNoHubIndex when it never came back.
    bool TlvnUsbOpen(uint32_t index, bool installFilter, int timeoutMs, uint32_t* openedIndex = nullptr);
    void TlvnUsbClose(uint32_t index);
    uint32_t GetTlvnUsbLastErr(uint32_t index);
    void release_all_hubs();
    bool GetHubIndexOrPortChain(uint32_t* index, char* portChain);

    // Programs a configuration block file into an opened hub's OTP area by the road of its family.
    bool program_file(uint32_t index, const char* path);
    // Dumps an opened hub's OTP area (otp) or the first size bytes of its SPI flash into name; an
    // empty name gets the time-stamped file in the working directory, and its full path.
    bool read_memory(uint32_t index, uint32_t size, bool otp, std::string& name);

    // Turns widget names and values into "bConfig.cfg" in the working directory through the programmer
    // of the hub's family and, unless g_CmdFlags.convertOnly is set, programs it into the hub's OTP
    // area. The writer the programmer left is deleted on every road. A family without a programmer
    // fails with 0xFFFF.
    bool program_json_values(uint32_t index, const std::vector<std::string>& names,
                             const std::vector<std::string>& values);
    // Reads a ".json" widget file and hands its pairs to program_json_values.
    bool program_json_file(const char* path, uint32_t index);

    // Reads the named widgets of an opened hub, one value text per name appended to values (empty
    // where a read failed); false when any read failed or the hub's family has no reader.
    bool get_widgets_values(std::vector<std::string>& values, const std::vector<std::string>& names, uint32_t index);
    // The current values of names ("a,b,"; text after the last comma is not a name) as one text: per
    // name its text, or "NULL" when empty, for the string widgets, "0x%x" of the number for the rest,
    // each closed by ",".
    bool VerifyWidgetValues(const std::string& names, std::string& out, uint32_t index);

    // Makes the hub controller usable and identifies the hub's family (the first step of an open).
    // reachedIndex gets the index the hub has at the end: hubIndex, the index under which it came
    // back after its controller was switched on, or 255 when it did not come back.
    bool CheckAndEnableUDC(uint8_t hubIndex, bool installFilter, int timeoutMs, uint8_t* reachedIndex = nullptr);

    // The SPI and serial-number operations. An operation that resets a hub reports in finalIndex
    // (when given) the index the hub ended on, whose record holds its last error; kNoHubIndex when
    // the hub did not come back (GetTlvnUsbLastErr then reads 1).
    //
    // A configuration (".cfg" block, or ".json" converted into "bConfig.cfg") with a serial-number
    // block appended, programmed into OTP, or only written as "bConfig.cfg" with mergeIntoSpiImage.
    bool Program_file_Serial(uint32_t index, const char* serial, const char* cfg);
    // Firmware, configuration and serial number: the serial block is built into "bConfig.cfg" and
    // programmed with the firmware by ProgramSpiWithCfg.
    bool ProgramSpi(uint32_t index, int timeoutMs, bool erase, const char* firmware, const char* cfg,
                    const char* serial, uint32_t* finalIndex = nullptr);
    // Identifies the hub's SPI flash; true when SPI_GetJEDECID gives 0.
    bool GetJedecId(uint32_t index);
    // A firmware image into the SPI flash (families 0, 1, 3), or through the filter driver (2, 4).
    bool program_spi_file(const char* firmware, uint32_t index, int timeoutMs, bool erase,
                          uint32_t* finalIndex = nullptr);
    // Firmware with a configuration: merged into the flash's configuration area on a QHB6390,
    // programmed into OTP after the firmware on the other families.
    bool ProgramSpiWithCfg(const char* firmware, const char* cfg, uint32_t index, int timeoutMs, bool erase,
                           uint32_t* finalIndex = nullptr);

    std::string m_CurrentPartName;
    std::map<std::string, std::string> PartFamilyMap;
    OtpBinWriter* m_pBinWriter = nullptr;
    uint32_t hubCount = 0;
    HubRecord* m_pHubTable = nullptr;

private:
    // The invalid-index test every index-taking operation starts with; logs "<op> : Invalid hub index ...".
    bool ValidIndex(uint32_t index, const char* invalidText);
    void Enumerate(const char* logName);
};

// The process-wide service object.
L3Services& GetL3Services();

// The install-filter choice of the last open whose hub controller opened directly.
extern int g_LastOpenInstallFilter;

constexpr uint32_t kPortChainTextSize = 256;
constexpr uint32_t kNoHubIndex = 255;
