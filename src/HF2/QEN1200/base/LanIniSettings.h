#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

using MacAddress = std::array<uint8_t, 6>;

constexpr size_t kLanIniSectionCount = 26;
constexpr size_t kFilterPatternSize = 128;
// The LPM enable bit of ConfigFlags0 (bit 2 of its low byte, the image's byte 19).
constexpr uint32_t kLpmEnable = 1u << 2;

// An Ethernet configuration file as read and checked, plus what the programming steps keep here.
// A fresh object is the cleared state: numbers 0, texts absent, nothing given.
struct LanIniSettings {
    MacAddress CurrentMacAddress{};
    MacAddress MaximumMacAddress{};
    int32_t MacAddressIncrement = 0;
    int32_t SerialNumberIncrement = 0;
    std::optional<std::string> CurrentSerialNumber;
    std::string MaximumSerialNumber;

    std::optional<std::string> ManufacturerString;
    std::optional<std::string> ProductString;
    std::optional<std::string> ConfigurationString;
    std::optional<std::string> InterfaceString;
    int32_t ManufacturerEnable = 0;
    int32_t ProductEnable = 0;
    int32_t ConfigurationEnable = 0;
    int32_t InterfaceEnable = 0;

    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t BcdDevice = 0;

    int32_t SSMaxPower = 0;  // milliamperes
    int32_t HSMaxPower = 0;

    uint16_t GPIOEnable = 0;
    uint16_t GPIOBuffer = 0;
    uint16_t GPIODirection = 0;
    uint16_t GPIOData = 0;
    uint16_t GPIOWake = 0;
    uint16_t GPIOWakePolarity = 0;

    int32_t GPIOPMEEnable = 0;
    int32_t GPIOPMEConfiguration = 0;
    int32_t GPIOPMELength = 0;
    int32_t GPIOPMEPolarity = 0;
    int32_t GPIOBufferType = 0;
    int32_t GPIOPMEWOLSelect = 0;
    int32_t PMEMagicPacketEnable = 0;
    int32_t PMEPerfectDAEnable = 0;
    int32_t GPIOConnectBufferType = 0;
    int32_t GPIOConnectEnable = 0;
    int32_t GPIOConnectPolarity = 0;
    int32_t PMEWUFFEnable = 0;

    int32_t LED0Enable = 0;
    int32_t LED1Enable = 0;
    int32_t LED2Enable = 0;
    int32_t LED3Enable = 0;
    int32_t LED0Function = 0;
    int32_t LED1Function = 0;
    int32_t LED2Function = 0;
    int32_t LED3Function = 0;
    uint16_t LEDBehavior = 0;

    int32_t FSPollInterval = 0;
    int32_t HSPollInterval = 0;
    int32_t SSPollInterval = 0;

    int32_t FilterAddressType = 0;
    int32_t FilterPatternOffset = 0;
    uint32_t FilterCRC = 0;  // read and checked; the image computes its own
    std::string FilterMaskPattern;
    std::array<uint8_t, kFilterPatternSize> filterPattern{};

    int32_t SWModeSuspendNSelect = 0;
    int32_t SWModePolarity = 0;
    int32_t RemoteWakeupEnable = 0;
    int32_t SelfPower = 0;
    std::optional<uint32_t> ConfigFlags0Override;
    std::optional<uint32_t> ConfigFlags1Override;
    std::optional<uint32_t> ConfigFlags2Override;
    std::optional<uint32_t> ConfigFlags3Override;
    std::optional<uint32_t> ConfigFlags4Override;
    std::optional<uint32_t> ConfigFlags5Override;

    int32_t OtpSignature = 0;
    int32_t otpOffset = 0;    // 0 for an empty OTP, 0x101 behind a first configuration
    int32_t memorySize = 0;   // the EEPROM's size, or 512 for OTP
    int32_t imageLength = 0;  // bytes of the image in use

    uint32_t LTMBELTIdle0 = 0;
    uint32_t LTMBELTIdle1 = 0;
    uint32_t LTMBELTActive0 = 0;
    uint32_t LTMBELTActive1 = 0;
    uint32_t LTMBELTInActive0 = 0;
    uint32_t LTMBELTInActive1 = 0;
    bool ltmBeltGiven = false;

    std::optional<uint32_t> CommonTestBusIn;
    std::optional<uint32_t> USB3PllTestBusIn;
    std::optional<uint32_t> USB2AFETestBusIn;
    std::optional<uint32_t> USB3AFETestBusIn0;
    std::optional<uint32_t> USB3AFETestBusIn1;
    std::optional<uint32_t> USB2ExtAttributes;
    std::optional<uint32_t> SpeedsSupported;
    std::optional<uint32_t> FunctionalitySupport;
    std::optional<uint32_t> U1DevExitLatency;
    std::optional<uint32_t> U2DevExitLatency;

    // Per key of this read: 1 a valid value was read; for the 0/1 keys 2 marks an invalid one.
    std::map<std::string, uint8_t, std::less<>> keyMarks;
    // Per row of the section table: its handler ended without a fault.
    std::array<bool, kLanIniSectionCount> sectionValid{};
};
