// Each family's widget reader on register presets of an opened bench hub.
#include <gtest/gtest.h>

#include "src/HF2/hubmodel/HubFamilyTables.h"
#include "src/HF2/hubservices/WidgetReaders.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetBench.h"

using namespace hf2test;

namespace {

// The model text decides both the bench and the reader family of a case, see BenchFor and
// FamilyOf.
const BenchHub kQhb3298Usb{"qhb3298", 0x3298};

// The bench must suit the hub of the case, because OpenBenchHub has to find it there: a qhb3298
// needs the bench built with Qhb3298OnWinUsb, the other hubs use the default one. The model is
// turned into a std::string so that the text is compared and not a pointer.
std::function<void(sim::Machine&)> BenchFor(const BenchHub& h) {
    return std::string(h.model) == "qhb3298" ? OtpBench(Qhb3298OnWinUsb) : OtpBench();
}

// Every model other than the two named here falls through to the QHB32XX family, so a bench hub of
// a further family needs its own branch before it can be used in the tables.
int FamilyOf(const BenchHub& h) {
    const std::string m = h.model;
    return m == "qhb6398" ? kHubFamilyQhb6390 : m == "qhb3198" ? kHubFamilyQhb31xx : kHubFamilyQhb32xx;
}

// The hub-controller area: descriptor 0 (language 0x0409), then "A".
const Poke kHceArea{0x4194, Hex("04 03 09 04 04 03 41 00 00")};

// One widget read by the reader of the hub's family. Readers give numbers as decimal text, unlike
// the hexadecimal items of VerifyWidgetValues: the pid bytes 05 01 are 0x0105 and read as 261.
struct ReaderCase {
    const char* name;
    BenchHub hub;
    // Widgets of two ports can share a register. Port 1 has the low half of 0x30FB, port 2 the
    // high half, and port 3 starts again in the low half of 0x30FC. With 0x35 in 0x30FB,
    // port1mapping is therefore 5 and port2mapping is 3.
    const char* widget;
    // Each preset fills registers upwards from its address. On the QHB6390 family {0x3013, {1, 1,
    // 2}} sets the lengths of manufacturer, product and serial in characters, so the serial text
    // starts two characters, or four bytes, behind 0x3016, at 0x301A, and reads ST.
    Pokes pokes;
    // Widgets with a list of known codes give the code's number, and any other content as the
    // masked register value. For downstreamBCsettingport1 on the QHB6390 family 0xD7 gives 2 but
    // 0x07 gives 7; pstimeout on the QHB32XX family makes 6 out of 0x0E.
    std::string expected;
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Takes the first list by value, so the caller's bytes stay as they are while the copy grows. It
// lays string descriptors end to end, the way the serial case of the QHB31XX family needs them.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same widget can differ in place and byte order between families: languageid 1033 is 04 09 at
// 0x3011 on QHB6390 but 09 04 at 0x4327 on QHB31XX. Strings differ too. QHB31XX finds the serial
// by adding the lengths before it, 4 and 6 bytes behind 0x4329, while QHB32XX takes a stored
// place, 43 60 for 0x4360. The usb3 strings hold a size and an offset, low byte first: 06 00 40 00
// means six bytes at 0x4440, of which the first two are no text.
const ReaderCase kReaderCases[] = {
    // QHB6390.
    {"6390PidLittleEndian", kQhb6398, "pid", {{0x3002, Hex("05 01")}}, "261"},
    {"6390LanguageIdBigEndian", kQhb6398, "languageid", {{0x3011, Hex("04 09")}}, "1033"},
    {"6390UsbVcdBigEndian", kQhb6398, "usbvcd", {{0x3108, Hex("02 10")}}, "528"},
    {"6390StringsOff", kQhb6398, "manufacturer", {{0x3008, {0x00}}, {0x3013, {3}}, {0x3016, Utf16("ABC")}}, ""},
    {"6390Manufacturer", kQhb6398, "manufacturer", {{0x3008, {0x01}}, {0x3013, {3}}, {0x3016, Utf16("ABC")}}, "ABC"},
    {"6390ProductBehindManufacturer",
     kQhb6398,
     "product",
     {{0x3008, {0x01}}, {0x3013, {2, 2}}, {0x3016, Utf16("xyPQ")}},
     "PQ"},
    {"6390SerialBehindBoth",
     kQhb6398,
     "serial",
     {{0x3008, {0x01}}, {0x3013, {1, 1, 2}}, {0x3016, Utf16("abST")}},
     "ST"},
    {"6390LengthZeroIsEmpty", kQhb6398, "serial", {{0x3008, {0x01}}, {0x3015, {0}}}, ""},
    {"6390LongestStringThatFits",
     kQhb6398,
     "manufacturer",
     {{0x3008, {0x01}}, {0x3013, {128}}, {0x3016, Utf16(std::string(128, 'M'))}},
     std::string(128, 'M')},
    {"6390HceLanguage", kQhb6398, "hce_languageid", {kHceArea}, "1033"},
    {"6390HceManufacturer", kQhb6398, "hce_manufacturer", {kHceArea, {0x42B8, {1}}}, "A"},
    {"6390NumberOfPortsFromPart", kQhb6398, "noofdownstreamports", {}, "8"},
    {"6390EnablePortOddLowNibble", kQhb6398, "enableport1", {{0x30FB, {0x10}}}, "0"},
    {"6390EnablePortEvenHighNibble", kQhb6398, "enableport2", {{0x30FB, {0x10}}}, "1"},
    {"6390EnablePort3NextRegister", kQhb6398, "enableport3", {{0x30FB, {0xFF, 0x01}}}, "1"},
    {"6390PortMappingHighNibble", kQhb6398, "port2mapping", {{0x30FB, {0x35}}}, "3"},
    {"6390PortMappingLowNibble", kQhb6398, "port1mapping", {{0x30FB, {0x35}}}, "5"},
    {"6390FlexconnectOn", kQhb6398, "flexconnect", {{0x318E, {0x03}}}, "1"},
    {"6390FlexconnectOtherByMask", kQhb6398, "flexconnect", {{0x318E, {0x82}}}, "130"},
    {"6390HceEnableZeroOnQhb63Line", kQhb6398, "hceenable", {{0x4130, {0x00}}}, "0"},
    {"6390HceEnableOne", kQhb6398, "hceenable", {{0x4130, {0x01}}}, "1"},
    {"6390HceEnableOtherByMask", kQhb6398, "hceenable", {{0x4130, {0x03}}}, "3"},
    {"6390BcSettingCode", kQhb6398, "downstreamBCsettingport1", {{0x413C, {0xD7}}}, "2"},
    {"6390BcSettingOtherByMask", kQhb6398, "downstreamBCsettingport1", {{0x413C, {0x07}}}, "7"},
    {"6390BatteryCode", kQhb6398, "upstreambatterysettings", {{0x30E2, {0xB6}}}, "2"},
    {"6390BatteryOtherByMask", kQhb6398, "upstreambatterysettings", {{0x30E2, {0x11}}}, "17"},
    {"6390SuspendOff", kQhb6398, "suspendindication", {{0x3C51, {0x00}}}, "0"},
    {"6390SuspendCode2", kQhb6398, "suspendindication", {{0x3C51, {0x40}}, {0x3C52, {0x01}}, {0x3008, {0x10}}}, "2"},
    {"6390SuspendUndecidedReadsGeneral", kQhb6398, "suspendindication", {{0x3C51, {0x40}}, {0x3C52, {0x00}}}, "0"},
    {"6390LpmOn", kQhb6398, "lpmenable", {{0x3104, {0x00}}, {0x3108, Hex("02 00")}, {0x0804, {0x40}}}, "1"},
    {"6390LpmOff", kQhb6398, "lpmenable", {{0x3104, {0x00}}, {0x3108, Hex("02 00")}, {0x0804, {0x60}}}, "0"},
    {"6390OneBitAnywhere", kQhb6398, "hubpower", {{0x3006, {0x80}}}, "1"},
    {"6390FieldNotShifted", kQhb6398, "portocs", {{0x3006, {0x04}}}, "4"},
    {"6390HsRiseFallShifted", kQhb6398, "upstreamHsRiseFall", {{0x60C8, {0x0C}}}, "3"},
    {"6390UnknownName", kQhb6398, "nosuchwidget", {{0x0000, {0xFF}}}, "0"},
    // QHB31XX.
    {"31xxLanguageIdLittleEndian", kQhb3198, "languageid", {{0x4327, Hex("09 04")}}, "1033"},
    {"31xxUsbVcdBigEndian", kQhb3198, "usbvcd", {{0x3108, Hex("02 10")}}, "528"},
    {"31xxManufacturer", kQhb3198, "manufacturer", {{0x3013, {1}}, {0x426F, Hex("00 06")}, {0x4329, Desc("AB")}}, "AB"},
    {"31xxStringOff", kQhb3198, "manufacturer", {{0x3013, {0}}, {0x426F, Hex("00 06")}, {0x4329, Desc("AB")}}, ""},
    {"31xxSerialBehindBoth",
     kQhb3198,
     "serial",
     {{0x3015, {3}},
      {0x426F, Hex("00 04")},
      {0x4275, Hex("00 06")},
      {0x427B, Hex("00 04")},
      {0x4329, Cat(Cat(Desc("A"), Desc("BC")), Desc("D"))}},
     "D"},
    {"31xxUsb3Product",
     kQhb3198,
     "usb3product",
     {{0x444F, {3}}, {0x441C, Hex("06 00 40 00")}, {0x4440, Desc("PQ")}},
     "PQ"},
    {"31xxUsb3Off", kQhb3198, "usb3product", {{0x444F, {0}}, {0x441C, Hex("06 00 40 00")}, {0x4440, Desc("PQ")}}, ""},
    {"31xxUsb3SizeBelowTwo", kQhb3198, "usb3serial", {{0x4450, {4}}, {0x4420, Hex("01 00 40 00")}}, ""},
    {"31xxUuidLastByteFirst",
     kQhb3198,
     "usb3uuid",
     {{0x448E, Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E AF")}},
     "af0e0d0c0b0a09080706050403020100"},
    {"31xxAlwaysFourPorts", kQhb3198, "noofdownstreamports", {}, "4"},
    {"31xxUsb3PortOffWhenBitSet", kQhb3198, "usb3enableport2", {{0x3C04, {0x20}}}, "0"},
    {"31xxUsb3PortOn", kQhb3198, "usb3enableport2", {{0x3C04, {0x00}}}, "1"},
    {"31xxUsb3MappingCountsPortsOn",
     kQhb3198,
     "usb3port3mapping",
     {{0x3C00, {0x20}}, {0x3C04, {0x00}}, {0x3C08, {0x00}}},
     "2"},
    {"31xxUsb3MappingPortOff", kQhb3198, "usb3port1mapping", {{0x3C00, {0x20}}}, "0"},
    {"31xxUsb3NrDeviceByPrmt", kQhb3198, "usb3nrdeviceport1", {{0x3C00, {0x10}}}, "1"},
    {"31xxCompoundBoth", kQhb3198, "compound", {{0x44A3, {0x04}}, {0x3007, {0x08}}}, "1"},
    {"31xxCompoundUsb2Only", kQhb3198, "compound", {{0x44A3, {0x00}}, {0x3007, {0x08}}}, "0"},
    {"31xxCdcCode", kQhb3198, "cdcenable", {{0x4140, {0x04}}}, "1"},
    {"31xxCdcOtherByMask", kQhb3198, "cdcenable", {{0x4140, {0x07}}}, "7"},
    {"31xxBcSettingCode", kQhb3198, "downstreamBCsettingport1", {{0x413C, {0xA1}}}, "1"},
    {"31xxSuspend", kQhb3198, "suspendindication", {{0x3008, {0x10}}}, "2"},
    {"31xxLpmOn", kQhb3198, "lpmenable", {{0x3104, {0x00}}, {0x3108, Hex("02 10")}, {0x3008, {0x00}}}, "1"},
    {"31xxLpmInhibited", kQhb3198, "lpmenable", {{0x3104, {0x00}}, {0x3108, Hex("02 10")}, {0x3008, {0x04}}}, "0"},
    {"31xxPortMapping", kQhb3198, "port2mapping", {{0x30FB, {0x50}}}, "5"},
    {"31xxNrDevice", kQhb3198, "nrdeviceport3", {{0x3009, {0x08}}}, "1"},
    // QHB32XX.
    {"32xxVid", kQhb3298Usb, "vid", {{0x3000, Hex("5C 1D")}}, "7516"},
    {"32xxUsbVcd", kQhb3298Usb, "usbvcd", {{0x3108, Hex("02 10")}}, "528"},
    {"32xxProductByOffset",
     kQhb3298Usb,
     "product",
     {{0x3014, {2}}, {0x4275, Hex("00 06")}, {0x4277, Hex("43 60")}, {0x4360, Desc("XY")}},
     "XY"},
    {"32xxStringOff", kQhb3298Usb, "serial", {{0x3015, {0}}, {0x427B, Hex("00 06")}}, ""},
    {"32xxLengthZero", kQhb3298Usb, "serial", {{0x3015, {3}}, {0x427B, Hex("00 00")}}, ""},
    {"32xxUsb3Manufacturer",
     kQhb3298Usb,
     "usb3manufacturer",
     {{0x444E, {1}}, {0x4414, Hex("06 00 40 00")}, {0x4442, Utf16("MN")}},
     "MN"},
    {"32xxSplittingOffBy4141", kQhb3298Usb, "port3splitting", {{0x4141, {0x00}}, {0x3C48, {0x08}}}, "0"},
    {"32xxSplittingOwnBit", kQhb3298Usb, "port3splitting", {{0x4141, {0x01}}, {0x3C48, {0x08}}}, "1"},
    {"32xxPsTimeout", kQhb3298Usb, "pstimeout", {{0x4171, {0x05}}}, "5"},
    {"32xxPsTimeoutOtherByMask", kQhb3298Usb, "pstimeout", {{0x4171, {0x0E}}}, "6"},
    {"32xxHceEnableOffBy4130", kQhb3298Usb, "hceenable", {{0x4130, {0x00}}, {0x411C, {0x00}}}, "0"},
    {"32xxHceEnableOn", kQhb3298Usb, "hceenable", {{0x4130, {0x01}}, {0x411C, {0x00}}}, "1"},
    {"32xxHceEnableOffByBit", kQhb3298Usb, "hceenable", {{0x4130, {0x01}}, {0x411C, {0x04}}}, "0"},
    {"32xxEnablePort4HighNibble", kQhb3298Usb, "enableport4", {{0x30FC, {0x10}}}, "1"},
    {"32xxEnablePort5LowNibble", kQhb3298Usb, "enableport5", {{0x30FD, {0x10}}}, "0"},
    {"32xxBcSetting15", kQhb3298Usb, "downstreamBCsettingport2", {{0x4179, {0x15}}}, "2"},
    {"32xxBcSettingOther", kQhb3298Usb, "downstreamBCsettingport2", {{0x4179, {0x07}}}, "7"},
    {"32xxFlexconnectOtherByMask", kQhb3298Usb, "flexconnect", {{0x318E, {0x03}}}, "1"},
    {"32xxUsb3MappingByPorts",
     kQhb3298Usb,
     "usb3port3mapping",
     {{0x3858, {0x00}}, {0x3C00, {0x20}}, {0x3C04, {0x20}}, {0x3C08, {0x00}}},
     "1"},
    {"32xxUsb3MappingByField", kQhb3298Usb, "usb3port3mapping", {{0x3858, {0x01}}, {0x3861, {0x57}}}, "7"},
    {"32xxAlwaysFourPorts", kQhb3298Usb, "noofdownstreamports", {{0x0000, {0x07}}}, "4"},
    {"32xxPort7HsRiseFall", kQhb3298Usb, "downstreamport7HsRiseFall", {{0x60C8 + 0x1C00, {0x08}}}, "2"},
};

// Carries no state of its own; each case opens its hub anew inside a child, so presets of one case
// cannot reach another.
class WidgetReaders : public ::testing::TestWithParam<ReaderCase> {};

// The usb3 mappings show why several registers are preset. A set bit 0x20 in 0x3C00, 0x3C04 or
// 0x3C08 turns port 1, 2 or 3 off, and a port's mapping counts the ports that are on up to itself.
// With only port 1 off, port 3 gets 2; with ports 1 and 2 off it gets 1; a port that is off gets
// 0. On QHB32XX 0x01 in 0x3858 selects a stored field instead, so 0x57 in 0x3861 gives 7.
TEST_P(WidgetReaders, ValueOfThePresetRegisters) {
    const ReaderCase c = GetParam();
    auto r = RunInChild(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            Apply(c.hub, c.pokes);
            // A value that cannot be a result, so cases expecting an empty string also prove that
            // the reader wrote it.
            std::string value = "old";
            // Success is expected in every case of the table, even for an unknown name, which
            // reads as 0, and for a string that is switched off, which reads as empty.
            EXPECT_TRUE(WidgetReaderFor(FamilyOf(c.hub))(index, c.widget, value));
            EXPECT_EQ(value, c.expected);
        },
        "", BenchFor(c.hub));
    HF2_EXPECT_CHILD_PASSES(r);
}

// The name becomes part of the test name, where gtest demands unique texts. The family digits in
// front keep equal widgets of different families apart.
INSTANTIATE_TEST_SUITE_P(Families, WidgetReaders, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A read that must fail, either because one register read is made to fail or because the presets
// describe more data than the reader accepts.
struct ReaderFailCase {
    const char* name;
    BenchHub hub;
    const char* widget;
    Pokes pokes;
    uint16_t failAt;  // 0: no fault; the reader must refuse on its own
    // Searched for as it stands, so the doubled blanks count. They tell apart failures at one
    // address: for 0x3013 the product and the serial road log different lines.
    const char* logLine;
};
void PrintTo(const ReaderFailCase& c, std::ostream* os) { *os << c.name; }

// Switches the strings on. Without it the reader would return an empty text and never come to the
// lengths.
const Poke k6390Strings{0x3008, {0x01}};
// Two characters for each string, which puts the serial text at 0x3016 plus 8, or 0x301E, the
// address at which 6390Text fails.
const Poke k6390Lengths{0x3013, {2, 2, 2}};
// Nonzero bytes for manufacturer, product and serial, in this order; a zero would switch the
// string off and end the read early with success.
const Poke k31xxStrings{0x3013, {1, 2, 3}};
// Lengths in bytes, high byte first, at 0x426F, 0x4275 and 0x427B, with four other bytes after
// each of the first two. A manufacturer of 4 bytes places the product at 0x4329 plus 4, or 0x432D,
// where 31xxText fails.
const Poke k31xxLengths{0x426F, Hex("00 04 00 00 00 00 00 04 00 00 00 00 00 04")};

// A string has several reads behind it, and each is failed in turn: the switch, its own length,
// the lengths before it and the text. The cases without a fault go just past what is accepted. 128
// characters, or 256 bytes, still pass in the table above, while 129 characters are refused here,
// as are the descriptor length 01 01, which is 257, and the usb3 size 03 01, which is 259 with the
// low byte first.
const ReaderFailCase kReaderFailures[] = {
    {"6390GeneralRead", kQhb6398, "pid", {}, 0x3002, "Failed : ServicesHelp::read_widget_values"},
    {"6390Switch",
     kQhb6398,
     "serial",
     {k6390Strings, k6390Lengths},
     0x3008,
     "Failed : ServicesHelp::read_widget_values"},
    {"6390Length",
     kQhb6398,
     "serial",
     {k6390Strings, k6390Lengths},
     0x3015,
     "read_widget_values() : Addr : 3015, XDATA Read Failed;"},
    {"6390ProductPlace",
     kQhb6398,
     "product",
     {k6390Strings, k6390Lengths},
     0x3013,
     "read_widget_values() : Addr : 3013,  XDATA Read Failed;"},
    {"6390SerialPlace",
     kQhb6398,
     "serial",
     {k6390Strings, k6390Lengths},
     0x3013,
     "read_widget_values() : Addr : 3013,  3013 XDATA Read Failed;"},
    {"6390Text",
     kQhb6398,
     "serial",
     {k6390Strings, k6390Lengths},
     0x301E,
     "read_widget_values() : Addr : 301e, XDATA Read Failed;"},
    {"6390TooLongForTheBuffer",
     kQhb6398,
     "manufacturer",
     {k6390Strings, {0x3013, {129}}},
     0,
     "read_widget_values() : Addr : 3016, XDATA Read Failed;"},
    {"6390Hce", kQhb6398, "hce_product", {kHceArea, {0x42B9, {1}}}, 0x4198, "Failed : ServicesHelp::UpdateUDCString"},
    {"6390Suspend",
     kQhb6398,
     "suspendindication",
     {{0x3C51, {0x40}}, {0x3C52, {0x01}}},
     0x3008,
     "Failed : ServicesHelp::read_widget_values"},
    {"31xxEnable",
     kQhb3198,
     "product",
     {k31xxStrings, k31xxLengths},
     0x3014,
     "Failed : ServicesHelp::qhb31xx_read_widget_values"},
    {"31xxText",
     kQhb3198,
     "product",
     {k31xxStrings, k31xxLengths},
     0x432D,
     "read_widget_values() : Addr : 432d, XDATA Read Failed;"},
    {"31xxDescriptorTooLong",
     kQhb3198,
     "manufacturer",
     {k31xxStrings, {0x426F, Hex("01 01")}},
     0,
     "read_widget_values() : Addr : 4329, XDATA Read Failed;"},
    {"31xxUsb3Size",
     kQhb3198,
     "usb3serial",
     {{0x4450, {4}}, {0x4420, Hex("06 00 40 00")}},
     0x4420,
     "Failed : ServicesHelp::qhb31xx_read_widget_values"},
    {"31xxUsb3SizeBeyondBuffer",
     kQhb3198,
     "usb3serial",
     {{0x4450, {4}}, {0x4420, Hex("03 01 40 00")}},
     0,
     "Failed : ServicesHelp::qhb31xx_read_widget_values"},
    {"31xxUsb3Port", kQhb3198, "usb3port4mapping", {}, 0x3C08, "Failed : ServicesHelp::qhb31xx_read_widget_values"},
    {"31xxUuid", kQhb3198, "usb3uuid", {}, 0x448E, "Failed : ServicesHelp::qhb31xx_read_widget_values"},
    {"32xxOffset",
     kQhb3298Usb,
     "product",
     {{0x3014, {2}}, {0x4275, Hex("00 06")}},
     0x4277,
     "read_widget_values() : Addr : 4277,  XDATA Read Failed;"},
    {"32xxLengthBeyondBuffer",
     kQhb3298Usb,
     "product",
     {{0x3014, {2}}, {0x4275, Hex("01 01")}, {0x4277, Hex("43 60")}},
     0,
     "read_widget_values() : Addr : 4360, XDATA Read Failed;"},
    {"32xxSplitting",
     kQhb3298Usb,
     "port2splitting",
     {{0x4141, {0x01}}},
     0x3C48,
     "Failed : ServicesHelp::qhb32xx_read_widget_values"},
    {"32xxLpm", kQhb3298Usb, "lpmenable", {}, 0x3108, "Failed : ServicesHelp::qhb32xx_read_widget_values"},
};

class WidgetReaderFailures : public ::testing::TestWithParam<ReaderFailCase> {};

// A reader must not hand out half a result: on failure the caller's text stays untouched, and the
// log names the place that failed.
TEST_P(WidgetReaderFailures, FalseWithTheValueKeptAndTheReadLogged) {
    const ReaderFailCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            Apply(c.hub, c.pokes);
            const WidgetReader reader = WidgetReaderFor(FamilyOf(c.hub));
            // The fault is aimed by means of the same request, with a text of its own, so that the
            // value checked below is touched by the failing call alone. The presets must already
            // be in place, because they decide which registers the reader visits.
            if (c.failAt) {
                std::string probe;
                ASSERT_TRUE(FailFirstReadAt(c.hub, c.failAt, [&] { reader(index, c.widget, probe); }));
            }
            std::string value = "old";
            EXPECT_FALSE(reader(index, c.widget, value));
            EXPECT_EQ(value, "old");
        },
        BenchFor(c.hub));
    HF2_EXPECT_CHILD_PASSES(r.child);
    // Checked for both kinds of case, so a refusal by the reader itself has to be logged just like
    // a failed register read.
    EXPECT_TRUE(Contains(r.log, c.logLine)) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Families, WidgetReaderFailures, ::testing::ValuesIn(kReaderFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WidgetReaderTable, FamiliesWithoutAReader) {
    EXPECT_EQ(WidgetReaderFor(kHubFamilyQhb3391), nullptr);
    EXPECT_EQ(WidgetReaderFor(kHubFamilyNone), nullptr);
    // The string widgets the readers take by place keep their places in the list.
    EXPECT_EQ(qhb6390_widgets[5], "manufacturer");
    // Each string is followed by its length widget, so the strings stand two places apart.
    // Inserting a name before them would shift all of these places.
    EXPECT_EQ(qhb6390_widgets[6], "manufacturerlen");
    EXPECT_EQ(qhb6390_widgets[7], "product");
    EXPECT_EQ(qhb6390_widgets[8], "productlen");
    EXPECT_EQ(qhb6390_widgets[9], "serial");
}

}  // namespace
