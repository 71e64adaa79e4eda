// The frame every widget programmer shares, on the QHB31XX hub of the default bench: the generic
// rule to exact block bytes, the refusals of numbers that are none or do not fit, the record bound,
// and the writer member empty after every road.
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/base/HubTypes.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/widgets/WidgetProgramBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// A list of name and value pairs and what Convert must make of it. The error is compared only when
// the block is empty, so the successful cases leave it at 0.
struct FrameBlockCase {
    const char* name;
    // A name may stand twice, as in OneBitOtherTextNoEdit. The order given here is not the order
    // of the block: SortedByAddress names did first, yet the bytes of vid at 30 00 lead.
    Pairs pairs;
    const char* block;  // "" when nothing may be written
    uint32_t error;     // last error of a failed conversion
};
void PrintTo(const FrameBlockCase& c, std::ostream* os) { *os << c.name; }

// Values are read as hexadecimal with or without 0x, so maxpowerself 32 gives the byte 32 and
// languageid 0409 the bytes 09 04. Bit widgets become edits: FE 01 goes with bits switched on, FE
// 02 with bits cleared. The portocs field covers the bits 06, so the value 4 clears 02 and sets
// 04, while 0 clears 06 and still has a set edit with 00. vsm and hsdisable change the same
// register and share one edit with 60.
const FrameBlockCase kGeneric[] = {
    {.name = "OneBitOn", .pairs = {{"eopenable", "1"}}, .block = "80 30 06 FE 01 01 08 FF", .error = 0},
    {.name = "OneBitOff", .pairs = {{"eopenable", "0"}}, .block = "80 30 06 FE 02 01 08 FF", .error = 0},
    {.name = "OneBitOtherTextNoEdit",
     .pairs = {{"eopenable", "01"}, {"eopenable", "yes"}},
     .block = "",
     .error = HUB_ERR_UNSUPPORTED},
    {.name = "SixteenBitsLowFirst", .pairs = {{"usb3did", "0x0102"}}, .block = "80 44 4C 02 02 01 FF", .error = 0},
    {.name = "UsbvcdHighFirst", .pairs = {{"usbvcd", "0x0102"}}, .block = "80 31 08 02 01 02 FF", .error = 0},
    {.name = "LanguageIdLowFirst", .pairs = {{"languageid", "0409"}}, .block = "80 43 27 02 09 04 FF", .error = 0},
    {.name = "ByteIsHexadecimal", .pairs = {{"maxpowerself", "32"}}, .block = "80 30 0C 01 32 FF", .error = 0},
    {.name = "FieldSetAndClear",
     .pairs = {{"portocs", "4"}},
     .block = "80 30 06 FE 02 01 02 80 30 06 FE 01 01 04 FF",
     .error = 0},
    {.name = "FieldZeroClearsAll",
     .pairs = {{"portocs", "0"}},
     .block = "80 30 06 FE 02 01 06 80 30 06 FE 01 01 00 FF",
     .error = 0},
    {.name = "BitsOfOneRegisterMerged",
     .pairs = {{"vsm", "1"}, {"hsdisable", "1"}},
     .block = "80 30 06 FE 01 01 60 FF",
     .error = 0},
    {.name = "SortedByAddress",
     .pairs = {{"did", "0x0203"}, {"vid", "0x1D5C"}},
     .block = "80 30 00 02 5C 1D 82 02 03 02 FF",
     .error = 0},
    {.name = "UnknownNameIgnored",
     .pairs = {{"eopenabel", "1"}, {"eopenable", "1"}},
     .block = "80 30 06 FE 01 01 08 FF",
     .error = 0},
    {.name = "OnlyLengthsEncodeNothing",
     .pairs = {{"seriallen", "4"}, {"productlen", "6"}},
     .block = "",
     .error = HUB_ERR_UNSUPPORTED},
    {.name = "EmptyListEncodesNothing", .pairs = {}, .block = "", .error = HUB_ERR_UNSUPPORTED},
};

// Each refused value comes behind a good widget: nothing of the file may be written.
const FrameBlockCase kFrameRefused[] = {
    {.name = "WordTooWide",
     .pairs = {{"eopenable", "1"}, {"vid", "12345"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "NoNumber", .pairs = {{"eopenable", "1"}, {"vid", "1D5G"}}, .block = "", .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "EmptyNumber", .pairs = {{"eopenable", "1"}, {"vid", ""}}, .block = "", .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "PrefixOnly", .pairs = {{"eopenable", "1"}, {"vid", "0x"}}, .block = "", .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "ByteTooWide",
     .pairs = {{"eopenable", "1"}, {"maxpowerself", "100"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "LongNumberNotCut",
     .pairs = {{"eopenable", "1"}, {"maxpowerself", "100000032"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "BitsOutsideMask",
     .pairs = {{"eopenable", "1"}, {"portocs", "1"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "FieldAboveMask",
     .pairs = {{"eopenable", "1"}, {"octimer", "40"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "PortModelNotAByte",
     .pairs = {{"eopenable", "1"}, {"nrdeviceport1", "101"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
    {.name = "PortModelNoNumber",
     .pairs = {{"eopenable", "1"}, {"enableport2", "on"}},
     .block = "",
     .error = HUB_ERR_OUT_OF_RANGE},
};

// Serves both tables, since a refused list differs from an accepted one only in its empty block
// and its error.
class GenericRule : public ::testing::TestWithParam<FrameBlockCase> {};

// Some refused numbers would look valid if they were silently cut. 100000032 is 0x32 plus 2 to the
// power of 32, so cut to 32 bits it would pass as the 32 of ByteIsHexadecimal, and 101 for
// nrdeviceport1 would become 1 in a single byte. Both must end as HUB_ERR_OUT_OF_RANGE instead.
TEST_P(GenericRule, PairsBecomeExactlyTheseBytes) {
    const FrameBlockCase c = GetParam();
    auto r = RunWithLog(
        [&] {
            const Conversion out = Convert(kQhb3198, c.pairs);
            // Stands before the branch because the writer has to be empty after a refusal just as
            // after a success.
            EXPECT_TRUE(out.writerEmpty);
            // Looks at the first character: an empty text has its terminating zero there, which
            // selects the refusal.
            if (*c.block) {
                EXPECT_TRUE(out.ok);
                // Both sides pass through ToHex, so the block is compared byte for byte and a
                // mismatch prints as readable text.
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
        // The two kinds of failure leave different lines. A number that does not fit is logged as
        // refused, while a list that encodes nothing, such as one with only lengths, ends in the
        // general failure line.
        if (c.error == HUB_ERR_OUT_OF_RANGE)
            EXPECT_TRUE(Contains(r.log, "refused")) << r.log;
        else
            EXPECT_TRUE(Contains(r.log, "otp config block generation failed")) << r.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Qhb31xx, GenericRule, ::testing::ValuesIn(kGeneric), hf2test::CaseName());
// Test names carry the prefix of their instantiation, so Refusals and Qhb31xx keep cases of the
// two tables apart even if they share a name.
INSTANTIATE_TEST_SUITE_P(Refusals, GenericRule, ::testing::ValuesIn(kFrameRefused), hf2test::CaseName());

}  // namespace
