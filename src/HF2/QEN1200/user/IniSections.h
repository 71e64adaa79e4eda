/*
 * Gives each section of the adapter's ini file a row number and a handler, so that code working
 * through the sections can treat them alike. The handlers share one signature: they take key lines
 * from file and write the values into record.settings, adding to what the record already holds. A
 * handler finishes by passing its own row to EndSection, which makes the row the link between
 * reading a section and marking it valid.
 */
#pragma once
#include <cstddef>

#include "src/HF2/QEN1200/base/LanAdapterRecord.h"
#include "src/HF2/QEN1200/user/IniFile.h"

// Rows of the section table.
enum LanIniSectionRow : size_t {
    // The order fixes the index: this row is 0 and kRowUSB3ExtensionConfig is 25. A row added in
    // between shifts those after it, so whatever is laid out by row must change with it.
    kRowMacAddress,
    kRowSerialNumber,
    kRowString,
    kRowID,
    kRowPower,
    kRowGPIOPME0,
    kRowGPIOPME1,
    kRowLEDConfig0,
    kRowLEDConfig1,
    kRowLEDConfig2,
    kRowLEDBehaviorConfig,
    kRowGPIOConfig,
    kRowInterruptPollInterval,
    // ReadWakeFilterSection ends with this row, although the two names differ.
    kRowPMEWUFConfiguration,
    kRowConfigFlags0,
    kRowConfigFlags1,
    kRowConfigFlags2,
    kRowConfigFlags3,
    kRowConfigFlags4,
    kRowConfigFlags5,
    kRowOtpConfig,
    kRowLTMBELTConfig,
    kRowCommonTestBusConfig,
    kRowUSBTestConfig,
    kRowUSB2ExtensionConfig,
    kRowUSB3ExtensionConfig,
};

// Each handler is entered after its header line and leaves the file at the next header: 0, or -1
// after its messages.
using LanIniSectionHandler = int (*)(IniFile& file, LanAdapterRecord& record);

// Identity: IniSectionsIdentity.cpp
int ReadMacAddressSection(IniFile& file, LanAdapterRecord& record);
int ReadSerialNumberSection(IniFile& file, LanAdapterRecord& record);
int ReadStringSection(IniFile& file, LanAdapterRecord& record);
int ReadIdSection(IniFile& file, LanAdapterRecord& record);
int ReadPowerSection(IniFile& file, LanAdapterRecord& record);

// Pins, LEDs and polling: IniSectionsPins.cpp
int ReadGpioPme0Section(IniFile& file, LanAdapterRecord& record);
int ReadGpioPme1Section(IniFile& file, LanAdapterRecord& record);
int ReadLedConfig0Section(IniFile& file, LanAdapterRecord& record);
int ReadLedConfig1Section(IniFile& file, LanAdapterRecord& record);
int ReadLedConfig2Section(IniFile& file, LanAdapterRecord& record);
int ReadLedBehaviorSection(IniFile& file, LanAdapterRecord& record);
int ReadGpioConfigSection(IniFile& file, LanAdapterRecord& record);
int ReadPollIntervalSection(IniFile& file, LanAdapterRecord& record);

// Wake-up filter and configuration flags: IniSectionsFlags.cpp
int ReadWakeFilterSection(IniFile& file, LanAdapterRecord& record);
int ReadConfigFlags0Section(IniFile& file, LanAdapterRecord& record);
// Sections 1 to 5 take one override key each, while section 0 also has separate settings.
int ReadConfigFlags1Section(IniFile& file, LanAdapterRecord& record);
int ReadConfigFlags2Section(IniFile& file, LanAdapterRecord& record);
int ReadConfigFlags3Section(IniFile& file, LanAdapterRecord& record);
int ReadConfigFlags4Section(IniFile& file, LanAdapterRecord& record);
int ReadConfigFlags5Section(IniFile& file, LanAdapterRecord& record);

// The optional test and link sections: IniSectionsOptional.cpp
int ReadOtpConfigSection(IniFile& file, LanAdapterRecord& record);
int ReadLtmBeltSection(IniFile& file, LanAdapterRecord& record);
int ReadCommonTestBusSection(IniFile& file, LanAdapterRecord& record);
int ReadUsbTestSection(IniFile& file, LanAdapterRecord& record);
int ReadUsb2ExtensionSection(IniFile& file, LanAdapterRecord& record);
int ReadUsb3ExtensionSection(IniFile& file, LanAdapterRecord& record);
