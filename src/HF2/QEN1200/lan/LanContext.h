#pragma once
// The Ethernet side's process-wide context and the adapter services on top of the control-device
// client. Every per-adapter service takes the driver's adapter index (below kLanAdapterTableSize),
// returns its outcome and leaves the reason as the adapter's last error (get_lan_last_error).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"
#include "src/HF2/QEN1200/values/LanValueTable.h"

constexpr uint32_t kLanAdapterTableSize = 20;

// (part, codename) pairs, ending with ("END", "END").
struct LanFamilyRow {
    const char* part;
    const char* codename;
};
extern const LanFamilyRow eth_family_table[];

struct LanContext {
    LanContext();  // the family map from eth_family_table; every record filled with 0xCC

    // The control-device handle (a HANDLE; the platform header stays out of this one, which the
    // driver's tests include beside the kernel's): opened by enumeration, closed by
    // TlvnLANCloseAll. Null and INVALID_HANDLE_VALUE both mean none.
    void* device = nullptr;

    std::map<std::string, std::string> partCodenames;
    LanValueMaps valueTable;  // empty until BuildLanWidgetTable
    LanAdapterRecord adapters[kLanAdapterTableSize];
};

// The one context of the program, and the number of adapters the last enumeration found.
extern LanContext g_LanContext;
extern uint32_t g_LanAdapterCount;

// Enumeration (LanEnumeration.cpp): opens the control device (closing an earlier handle), asks
// the driver for adapter 0, 1, 2 ... until one is missing or the table is full, and puts one line
// per adapter into lines: {"Index":"%d","VID":"%0.4X","PID":"%0.4X","Mac":"%s"}. The count starts
// from 0 and counts exactly the adapters that got a line. Why nothing was found is the last error
// of record 0.
void get_qen1200_devices(LanContext& context, std::vector<std::string>& lines);
// True when the last enumeration ended at an adapter that answered and could not be read (no
// line for it or for any after it): its index and the code of the failed read.
bool lan_enumeration_stopped(const LanContext& context, uint32_t& index, uint32_t& code);
// Boot memory of an adapter (LanBootMemory.cpp): kind "EEPROM", "OTP_0x01" or "OTP_0x101" and
// true; an empty kind and false when no configuration was found or a read failed.
bool get_lan_memory(LanContext& context, uint32_t index, std::string& kind);

// Open and close (LanAdapterOpen.cpp).
bool TlvnLANOpen(LanContext& context, uint32_t index);
void TlvnLANClose(LanContext& context, uint32_t index);
void TlvnLANCloseAll(LanContext& context);
bool select_memory(LanContext& context, uint32_t index, uint32_t memory);  // LanMemory
// The code to report: 0x6000 as stored; 1 without a handle; 2 for an index not below the count;
// else the stored code.
uint32_t get_lan_last_error(LanContext& context, uint32_t index);
// "QEN%04X" of the chip ID; true for a chip of the supported family.
bool get_sku(LanContext& context, uint32_t index, std::string& partName);

// Registers and PHY registers, count consecutive ones (LanRegisterServices.cpp). A count of 0
// fails with QEN1200_ERROR_INVALID_PARAMETER. A failure stops at once; those done stay done.
bool lan_reg_read(LanContext& context, uint32_t index, uint32_t address, uint32_t count, uint32_t* values);
bool lan_reg_write(LanContext& context, uint32_t index, uint32_t address, uint32_t count, const uint32_t* values);
bool lan_phy_read(LanContext& context, uint32_t index, uint32_t selector, uint32_t count, uint16_t* values);
bool lan_phy_write(LanContext& context, uint32_t index, uint32_t selector, uint32_t count, const uint16_t* values);
// Sets bit 0 of register 0x10 on the adapter; true when the register could be read.
bool lan_soft_reset(LanContext& context, uint32_t index);

// Dump of the EEPROM or the whole OTP to a file (LanMemoryDump.cpp). fileName is a buffer of
// MAX_PATH characters: a non-empty name is used as it is; an empty one becomes
// <working directory>\Read_EEPROM_<MM>_<DD>_<YYYY>_<hh>_<mm>_<ss>.bin (or Read_OTP_...), written
// back for the caller to show. The EEPROM is only read: its size is the one enumeration found.
// True only when the memory was read and the file written.
bool read_memory(LanContext& context, uint32_t index, char* fileName, bool otp);
