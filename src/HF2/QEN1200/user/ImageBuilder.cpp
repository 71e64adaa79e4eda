/*
 * Builds the configuration image of a USB network adapter from its ini settings: signature,
 * header, flag words, USB descriptors, strings and optional blocks. build_image picks a layout by
 * chip, and BuildImage runs the steps in order on the record's image, each writing at fixed
 * offsets until the strings and blocks, which are placed one after another. The signature in byte
 * 0 sets the pointer base, so it comes first. The layout's positions serve the pairs, the
 * descriptors and image_layout_fits_chip alike, so they have to agree. A failing step returns -1
 * and leaves the image partly written.
 */
#include "src/HF2/QEN1200/user/ImageBuilder.h"

#include "src/HF2/QEN1200/user/ImageParts.h"
#include "src/HF2/QEN1200/user/InputRefusal.h"
#include "src/HF2/hubaccess/base/DbgLog.h"
#include "src/HF2/hubaccess/base/TextFormat.h"

namespace {

// Byte offsets within the image, the same for every target; the pointer base is added only when a
// pair is written.
struct ChipLayout {
    bool usb3;
    int bosLength;
    int ssDevice;  // 0: no SuperSpeed descriptors
    int ssConfig;
    int hsDevice;  // high and full speed share their descriptors
    int hsConfig;
    int firstString;
    uint32_t configFlags0Default;
    uint32_t configFlags1Default;
    uint32_t configFlags3Default;
};

// The parts follow each other without gaps: the BOS takes bytes 98 to 119, then come four
// descriptor areas of 18 bytes at 120, 138, 156 and 174, ending at 192. A change of one length
// moves all that follow.
constexpr ChipLayout kUsb3Layout{true, 22, 120, 138, 156, 174, kFirstStringUsb3, 0x07D18004, 0x00016780, 0x001E000A};
// Without the SuperSpeed parts the BOS has 12 bytes and ends at 110, where the device descriptor
// starts.
constexpr ChipLayout kUsb2Layout{false, 12, 0, 0, 110, 128, kFirstStringUsb2, 0x00118004, 0x00010080, 0x0000000A};

constexpr int kBosPos = 98;
constexpr int kMaxSsPollInterval = 16;
constexpr int kMinSsMaxPower = 8;
constexpr int kMaxSsMaxPower = 896;
constexpr uint32_t kLtmEnable = 1u << 22;  // ConfigFlags0, byte 21 bit 6

void PutPair(LanConfigImage& image, size_t pairPos, int length, int pos, int base) {
    image[pairPos] = static_cast<uint8_t>(length);
    // An absent part gets pointer 0 rather than the bare base. For the BOS at byte 98 the pointer
    // is 49 with base 0 and 177 with base 128.
    image[pairPos + 1] = static_cast<uint8_t>(length == 0 ? 0 : base + pos / 2);
}

uint32_t ConfigFlags0(const LanIniSettings& s, const ChipLayout& layout) {
    // An override replaces the whole word, so the wakeup, power and switching-mode settings below
    // then have no effect on it.
    if (s.ConfigFlags0Override) return *s.ConfigFlags0Override;
    // Settings can be ORed in because both defaults have bits 0, 1 and 17 to 19 clear. Remote
    // wakeup alone turns 0x07D18004 into 0x07D18006.
    return layout.configFlags0Default | (s.RemoteWakeupEnable == 1 ? 0x02u : 0u) | (s.SelfPower == 1 ? 0x01u : 0u) |
           static_cast<uint32_t>(s.SWModeSuspendNSelect & 3) << 18 | static_cast<uint32_t>(s.SWModePolarity & 1) << 17;
}

// Takes the final flags0, overrides included, so that what the descriptors announce agrees with
// what the flag word enables.
void PutBos(LanConfigImage& image, const LanIniSettings& s, const ChipLayout& layout, uint32_t flags0) {
    const size_t p = kBosPos;
    image[p] = 5;
    image[p + 1] = 0x0F;
    PutU16(image, p + 2, static_cast<uint32_t>(layout.bosLength));
    image[p + 4] = layout.usb3 ? 2 : 1;
    uint32_t usb2Attributes = s.USB2ExtAttributes.value_or(0x0000010E);
    // The LPM flag wins over the two LPM bits of USB2ExtAttributes, whether that came from the ini
    // or not: the default 0x10E becomes 0x108 when the flag is clear.
    if (flags0 & kLpmEnable)
        usb2Attributes |= 0x6;
    else
        usb2Attributes &= ~0x6u;
    image[p + 5] = 7;
    image[p + 6] = 0x10;
    image[p + 7] = 2;
    PutU32(image, p + 8, usb2Attributes);
    // The 5-byte header and the 7-byte capability make up the 12 bytes of the USB 2 layout; the
    // next 10 bytes would run into its device descriptor.
    if (!layout.usb3) return;
    image[p + 12] = 10;
    image[p + 13] = 0x10;
    image[p + 14] = 3;
    image[p + 15] = (flags0 & kLtmEnable) ? 2 : 0;
    // The ini values here are masked to their fields, so excess high bits are dropped silently
    // rather than refused.
    PutU16(image, p + 16, s.SpeedsSupported ? (*s.SpeedsSupported & 0xF) : 0x000E);
    image[p + 18] = static_cast<uint8_t>(s.FunctionalitySupport ? (*s.FunctionalitySupport & 0xF) : 1);
    image[p + 19] = static_cast<uint8_t>(s.U1DevExitLatency ? (*s.U1DevExitLatency & 0xF) : 10);
    PutU16(image, p + 20, s.U2DevExitLatency ? (*s.U2DevExitLatency & 0xFFF) : 1500);
}

void PutDevice(LanConfigImage& image, size_t p, const LanIniSettings& s, bool superSpeed) {
    image[p] = 18;
    image[p + 1] = 1;
    PutU16(image, p + 2, superSpeed ? 0x0310 : 0x0210);
    image[p + 4] = 0xFF;
    image[p + 5] = 0;
    image[p + 6] = 0xFF;
    // SuperSpeed gives the packet size of endpoint 0 as a power of two, 2^9 = 512; the other
    // speeds give it in bytes.
    image[p + 7] = superSpeed ? 9 : 64;
    PutU16(image, p + 8, s.VendorID);
    PutU16(image, p + 10, s.ProductID);
    // The release number's digits as the product line has always burnt them: shifted into the high byte.
    PutU16(image, p + 12, static_cast<uint16_t>(s.BcdDevice << 8));
    // Index 0 tells the host that there is no such string, so an index is given only when its text
    // is.
    image[p + 14] = s.ManufacturerString ? 1 : 0;
    image[p + 15] = s.ProductString ? 2 : 0;
    image[p + 16] = 3;
    image[p + 17] = 1;
}

void PutConfiguration(LanConfigImage& image, size_t p, const LanIniSettings& s, bool superSpeed) {
    image[p] = 9;
    image[p + 1] = 2;
    // The total length also counts endpoint descriptors, which are not written here: 9 + 9 + 3 * 7
    // = 39 (0x27), and with a 6-byte companion for each of the three endpoints 57 (0x39).
    PutU16(image, p + 2, superSpeed ? 0x0039 : 0x0027);
    image[p + 4] = 1;
    image[p + 5] = 1;
    image[p + 6] = s.ConfigurationString ? 4 : 0;
    image[p + 7] = static_cast<uint8_t>(0x80 | (s.RemoteWakeupEnable == 1 ? 0x20 : 0) | (s.SelfPower == 1 ? 0x40 : 0));
    // The unit is 8 mA at SuperSpeed and 2 mA otherwise, and the division rounds down: 896 mA is
    // stored as 112, and 500 mA at high speed as 250.
    image[p + 8] = static_cast<uint8_t>(superSpeed ? s.SSMaxPower / 8 : s.HSMaxPower / 2);
    const size_t q = p + 9;
    image[q] = 9;
    image[q + 1] = 4;
    image[q + 2] = 0;
    image[q + 3] = 0;
    image[q + 4] = 3;
    image[q + 5] = 0xFF;
    image[q + 6] = 0;
    image[q + 7] = 0xFF;
    image[q + 8] = s.InterfaceString ? 5 : 0;
}

void PutHeader(LanConfigImage& image, const LanIniSettings& s, const ChipLayout& layout) {
    for (size_t i = 0; i < 6; ++i) image[1 + i] = s.CurrentMacAddress[i];
    PutU16(image, 7, s.GPIOWake);
    // The settings are shifted without a mask, so each must be 0 or 1: a 2 in PMEMagicPacketEnable
    // would set bit 2, which belongs to GPIOPMEWOLSelect.
    image[9] = static_cast<uint8_t>(s.GPIOPMEEnable << 7 | s.GPIOPMEConfiguration << 6 | s.GPIOPMELength << 5 |
                                    s.GPIOPMEPolarity << 4 | s.GPIOBufferType << 3 | s.GPIOPMEWOLSelect << 2 |
                                    s.PMEMagicPacketEnable << 1 | s.PMEPerfectDAEnable);
    image[10] = static_cast<uint8_t>(s.GPIOConnectBufferType << 6 | s.GPIOConnectEnable << 5 |
                                     s.GPIOConnectPolarity << 4 | s.PMEWUFFEnable);
    image[11] = static_cast<uint8_t>(s.LED3Enable << 3 | s.LED2Enable << 2 | s.LED1Enable << 1 | s.LED0Enable);
    // Two functions share a byte, four bits each: LED1Function 2 and LED0Function 5 give 0x25. A
    // value above 15 for LED0 would spill into LED1's half.
    image[12] = static_cast<uint8_t>(s.LED1Function << 4 | s.LED0Function);
    image[13] = static_cast<uint8_t>(s.LED3Function << 4 | s.LED2Function);
    PutU16(image, 14, s.GPIOWakePolarity);
    image[16] = static_cast<uint8_t>(s.FSPollInterval);
    image[17] = static_cast<uint8_t>(s.HSPollInterval);
    image[18] = static_cast<uint8_t>(layout.usb3 ? s.SSPollInterval : 0);
}

// Fills bytes 19 to 97 up to the BOS, except 37 to 46, which it leaves alone.
void PutConfigWords(LanConfigImage& image, const LanIniSettings& s, const ChipLayout& layout, uint32_t flags0,
                    int base) {
    PutU32(image, 19, flags0);
    PutU32(image, 23, s.ConfigFlags1Override.value_or(layout.configFlags1Default));
    PutU32(image, 27, s.ConfigFlags2Override.value_or(0));
    PutU32(image, 31, s.ConfigFlags3Override.value_or(layout.configFlags3Default));
    PutU16(image, 35, 0x0409);
    PutPair(image, 47, layout.bosLength, kBosPos, base);
    // In a layout without SuperSpeed this pair and the next are written as 0, 0, so nothing stale
    // stays in them.
    PutPair(image, 49, layout.ssDevice ? 18 : 0, layout.ssDevice, base);
    PutPair(image, 51, layout.ssConfig ? 18 : 0, layout.ssConfig, base);
    PutPair(image, 53, 18, layout.hsDevice, base);
    PutPair(image, 55, 18, layout.hsConfig, base);
    // The full-speed pairs point at the high-speed descriptors, so an edit of those changes both
    // speeds.
    PutPair(image, 57, 18, layout.hsDevice, base);
    PutPair(image, 59, 18, layout.hsConfig, base);
    for (size_t i = 61; i <= 66; ++i) image[i] = 0;
    // The USB 3 test values are written as 0 for the other chip even when the ini gives them.
    PutU16(image, 67, layout.usb3 ? s.USB3PllTestBusIn.value_or(0) : 0);
    image[69] = static_cast<uint8_t>(s.USB2AFETestBusIn.value_or(0));
    PutU16(image, 70, 0);
    PutU16(image, 72, s.GPIOData);
    PutU16(image, 74, s.GPIODirection);
    PutU16(image, 76, s.GPIOBuffer);
    // Stored inverted, a clear bit meaning enabled: GPIOEnable 0x0003 becomes 0xFFFC. The cast
    // drops the upper bits that the promotion to int adds.
    PutU16(image, 78, static_cast<uint16_t>(~s.GPIOEnable));
    PutU32(image, 80, layout.usb3 ? s.USB3AFETestBusIn0.value_or(0) : 0);
    PutU32(image, 84, layout.usb3 ? s.USB3AFETestBusIn1.value_or(0) : 0);
    PutU16(image, 88, s.LEDBehavior);
    PutU32(image, 90, s.ConfigFlags4Override.value_or(0));
    PutU32(image, 94, s.ConfigFlags5Override.value_or(0x4F008031));
}

// Byte 0; false when the target or the OTP signature is not one an image can carry.
bool PutSignature(LanConfigImage& image, const LanIniSettings& s, uint32_t target) {
    if (target == LAN_MEMORY_EEPROM) {
        image[0] = kImageSignatureEeprom;
        return true;
    }
    if (target != LAN_MEMORY_OTP) {
        WriteLog(3, "Invalid Memory Selection");
        return false;
    }
    // Only a settled signature: any other would mix the pointer bases of the two OTP places.
    if (s.OtpSignature != kImageSignatureOtpFirst && s.OtpSignature != kImageSignatureOtpSecond) {
        return RefuseInput("Invalid OtpSignature, should be '0xF3' or '0xF7'\n");
    }
    image[0] = static_cast<uint8_t>(s.OtpSignature);
    return true;
}

// Called twice by BuildImage, first for the polling interval (pollStep) and later for the power,
// which decides the refusal reported when both are wrong.
bool CheckSuperSpeedValues(const LanIniSettings& s, bool usb3, bool pollStep) {
    // A chip without SuperSpeed accepts only 0 for either value; anything else is taken as a sign
    // of an ini file for another device.
    if (!usb3) {
        if (pollStep && s.SSPollInterval != 0) {
            return RefuseInput(
                "Super speed parameter SSPollInterval specified, probably the wrong ini file for the device\n");
        }
        if (!pollStep && s.SSMaxPower != 0) {
            return RefuseInput(
                "Super speed parameter SSMaxPower specified, probably wrong ini file used for this device\n");
        }
        return true;
    }
    if (pollStep) {
        if (s.SSPollInterval == 0) {
            return RefuseInput("Super speed interrupt polling interval cannot be 0.\n");
        }
        if (s.SSPollInterval > kMaxSsPollInterval) {
            return RefuseInput(
                StringPrintf("Super speed interrupt polling interval cannot exceed %d.\n", kMaxSsPollInterval));
        }
        return true;
    }
    // 0 is accepted as it stands; from 1 to 7 mA the division by 8 in PutConfiguration would turn
    // a given power into 0.
    if (s.SSMaxPower != 0 && s.SSMaxPower < kMinSsMaxPower) {
        return RefuseInput(StringPrintf("SSMaxPower cannot be less than %dmA\n", kMinSsMaxPower));
    }
    if (s.SSMaxPower > kMaxSsMaxPower) {
        return RefuseInput(StringPrintf("SSMaxPower exceed %dmA\n", kMaxSsMaxPower));
    }
    return true;
}

int BuildImage(LanAdapterRecord& record, uint32_t target, const ChipLayout& layout) {
    LanIniSettings& s = record.settings;
    LanConfigImage& image = record.image;
    if (!PutSignature(image, s, target)) return -1;
    // Reads the signature just written, so PutSignature must have succeeded first.
    const int base = ImagePointerBase(image);
    PutHeader(image, s, layout);
    if (!CheckSuperSpeedValues(s, layout.usb3, true)) return -1;
    // Computed once and handed to both the flag words and the BOS, which must not differ.
    const uint32_t flags0 = ConfigFlags0(s, layout);
    PutConfigWords(image, s, layout, flags0, base);
    PutBos(image, s, layout, flags0);
    if (layout.usb3) {
        PutDevice(image, static_cast<size_t>(layout.ssDevice), s, true);
        PutConfiguration(image, static_cast<size_t>(layout.ssConfig), s, true);
    }
    PutDevice(image, static_cast<size_t>(layout.hsDevice), s, false);
    PutConfiguration(image, static_cast<size_t>(layout.hsConfig), s, false);
    if (!CheckSuperSpeedValues(s, layout.usb3, false)) return -1;
    // Strings must be in before the blocks, because AppendBlock continues at settings.imageLength.
    if (!write_string_descriptors(record, layout.firstString)) return -1;
    // A block that is not asked for takes no room; all three together add 20 + 24 + 4 = 48 bytes
    // and must still fit the memory.
    if (s.PMEWUFFEnable == 1 && !build_wake_filter_block(record)) return -1;
    if (s.ltmBeltGiven && !build_ltm_belt_block(record)) return -1;
    if (s.CommonTestBusIn && !build_test_bus_block(record)) return -1;
    return 0;
}

const ChipLayout* LayoutOf(uint16_t chipId) {
    if (chipId == kChipQen1200) return &kUsb3Layout;
    if (chipId == kChipQen1230) return &kUsb2Layout;
    return nullptr;
}

}  // namespace

bool image_layout_fits_chip(const LanAdapterRecord& record) {
    const ChipLayout* layout = LayoutOf(record.chipId);
    // There is no layout to compare with for another chip, so the image is let through here;
    // build_image is where such a chip is refused.
    if (!layout) return true;
    const LanConfigImage& image = record.image;
    const int base = ImagePointerBase(image);
    // The same pairs as PutConfigWords writes; a change there has to be made here as well, or
    // images built by this code no longer match.
    const struct {
        size_t pairPos;
        int length;
        int pos;
    } pairs[] = {{47, layout->bosLength, kBosPos},
                 {49, layout->ssDevice ? 18 : 0, layout->ssDevice},
                 {51, layout->ssConfig ? 18 : 0, layout->ssConfig},
                 {53, 18, layout->hsDevice},
                 {55, 18, layout->hsConfig},
                 {57, 18, layout->hsDevice},
                 {59, 18, layout->hsConfig}};
    for (const auto& p : pairs) {
        // The same rule as in PutPair. With base 128 the USB 3 device descriptor at 156 needs
        // pointer 206. An image of the other layout already fails at byte 47, with 12 instead of
        // 22.
        const int pointer = p.length == 0 ? 0 : base + p.pos / 2;
        if (image[p.pairPos] != p.length || image[p.pairPos + 1] != pointer) return false;
    }
    // The descriptors themselves lie before the strings.
    return record.settings.imageLength >= layout->firstString;
}

int build_image_usb3(LanAdapterRecord& record, uint32_t target) { return BuildImage(record, target, kUsb3Layout); }

int build_image_usb2(LanAdapterRecord& record, uint32_t target) { return BuildImage(record, target, kUsb2Layout); }

int build_image(LanAdapterRecord& record, uint32_t target) {
    if (record.chipId == kChipQen1200) return build_image_usb3(record, target);
    if (record.chipId == kChipQen1230) return build_image_usb2(record, target);
    // Noted as a refusal of the input before any byte of the image is changed.
    RefuseInput("Invalid sku");
    return -1;
}
