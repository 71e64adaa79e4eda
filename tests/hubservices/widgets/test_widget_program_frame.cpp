// The frame every widget programmer shares, on the QHB31XX hub of the default bench: the generic
// rule to exact block bytes, the refusals of numbers that are none or do not fit, the record bound,
// and the writer member empty after every road.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"

using namespace hf2test;

namespace {

struct FrameBlockCase {
    const char* name;
    Pairs pairs;
    const char* block;  // "" when nothing may be written
    uint32_t error;     // last error of a failed conversion
};
void PrintTo(const FrameBlockCase& c, std::ostream* os) { *os << c.name; }

const FrameBlockCase kGeneric[] = {
    {"OneBitOn", {{"eopenable", "1"}}, "80 30 06 FE 01 01 08 FF", 0},
    {"OneBitOff", {{"eopenable", "0"}}, "80 30 06 FE 02 01 08 FF", 0},
    {"OneBitOtherTextNoEdit", {{"eopenable", "01"}, {"eopenable", "yes"}}, "", HUB_ERR_UNSUPPORTED},
    {"SixteenBitsLowFirst", {{"usb3did", "0x0102"}}, "80 44 4C 02 02 01 FF", 0},
    {"UsbvcdHighFirst", {{"usbvcd", "0x0102"}}, "80 31 08 02 01 02 FF", 0},
    {"LanguageIdLowFirst", {{"languageid", "0409"}}, "80 43 27 02 09 04 FF", 0},
    {"ByteIsHexadecimal", {{"maxpowerself", "32"}}, "80 30 0C 01 32 FF", 0},
    {"FieldSetAndClear", {{"portocs", "4"}}, "80 30 06 FE 02 01 02 80 30 06 FE 01 01 04 FF", 0},
    {"FieldZeroClearsAll", {{"portocs", "0"}}, "80 30 06 FE 02 01 06 80 30 06 FE 01 01 00 FF", 0},
    {"BitsOfOneRegisterMerged", {{"vsm", "1"}, {"hsdisable", "1"}}, "80 30 06 FE 01 01 60 FF", 0},
    {"SortedByAddress", {{"did", "0x0203"}, {"vid", "0x1D5C"}}, "80 30 00 02 5C 1D 82 02 03 02 FF", 0},
    {"UnknownNameIgnored", {{"eopenabel", "1"}, {"eopenable", "1"}}, "80 30 06 FE 01 01 08 FF", 0},
    {"OnlyLengthsEncodeNothing", {{"seriallen", "4"}, {"productlen", "6"}}, "", HUB_ERR_UNSUPPORTED},
    {"EmptyListEncodesNothing", {}, "", HUB_ERR_UNSUPPORTED},
};

// Each refused value comes behind a good widget: nothing of the file may be written.
const FrameBlockCase kFrameRefused[] = {
    {"WordTooWide", {{"eopenable", "1"}, {"vid", "12345"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"NoNumber", {{"eopenable", "1"}, {"vid", "1D5G"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"EmptyNumber", {{"eopenable", "1"}, {"vid", ""}}, "", HUB_ERR_OUT_OF_RANGE},
    {"PrefixOnly", {{"eopenable", "1"}, {"vid", "0x"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"ByteTooWide", {{"eopenable", "1"}, {"maxpowerself", "100"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"LongNumberNotCut", {{"eopenable", "1"}, {"maxpowerself", "100000032"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"BitsOutsideMask", {{"eopenable", "1"}, {"portocs", "1"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"FieldAboveMask", {{"eopenable", "1"}, {"octimer", "40"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"PortModelNotAByte", {{"eopenable", "1"}, {"nrdeviceport1", "101"}}, "", HUB_ERR_OUT_OF_RANGE},
    {"PortModelNoNumber", {{"eopenable", "1"}, {"enableport2", "on"}}, "", HUB_ERR_OUT_OF_RANGE},
};

class GenericRule : public ::testing::TestWithParam<FrameBlockCase> {};

TEST_P(GenericRule, PairsBecomeExactlyTheseBytes) {
    const FrameBlockCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Conversion out = Convert(kQhb3198, c.pairs);
            EXPECT_TRUE(out.writerEmpty);
            if (*c.block) {
                EXPECT_TRUE(out.ok);
                EXPECT_EQ(ToHex(out.block), ToHex(Hex(c.block)));
            } else {
                EXPECT_FALSE(out.ok);
                EXPECT_FALSE(out.fileWritten);
                EXPECT_EQ(out.lastError, c.error);
            }
        },
        OtpBench());
    HF2_EXPECT_CHILD_PASSES(r.child);
    if (*c.block) {
        EXPECT_TRUE(Contains(r.log, "otp config block generated successfully")) << r.log;
    } else {
        EXPECT_FALSE(Contains(r.log, "otp config block generated successfully")) << r.log;
        if (c.error == HUB_ERR_OUT_OF_RANGE)
            EXPECT_TRUE(Contains(r.log, "refused")) << r.log;
        else
            EXPECT_TRUE(Contains(r.log, "otp config block generation failed")) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Qhb31xx, GenericRule, ::testing::ValuesIn(kGeneric),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Refusals, GenericRule, ::testing::ValuesIn(kFrameRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
