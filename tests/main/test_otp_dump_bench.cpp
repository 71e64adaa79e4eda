// A block that sets the four decoded strings, programmed into the bench's QHB31XX and QHB32XX hubs,
// dumped, read back through the loader and printed by the dump printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "src/HF2/hubservices/inputs/ConfigurationImage.h"
#include "src/HF2/main/OtpDump.h"
#include "tests/hubaccess/LogProbe.h"
#include "tests/hubservices/inputs/StringBlocks.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

using Texts = std::vector<std::string>;

struct HubCase {
    const char* name;
    BenchHub hub;
    uint32_t family;
};
void PrintTo(const HubCase& c, std::ostream* os) { *os << c.name; }

const HubCase kHubs[] = {
    {"Qhb3198", kQhb3198, HUB_FAMILY_QHB31XX},
    {"Qhb3298", kQhb3298, HUB_FAMILY_QHB32XX},
};

class ProgrammedStrings : public ::testing::TestWithParam<HubCase> {};

TEST_P(ProgrammedStrings, DumpDecodesToTheStringsAndPrintsItsRecord) {
    const HubCase c = GetParam();
    const Bytes block = FourStringBlock(c.family, "Maker Co", "Hub 7", "Maker3", "Hub Three");
    auto r = RunWithLog(
        [&] {
            uint8_t index = OpenBenchHub(c.hub);
            ASSERT_NE(index, 255);
            WriteBlockFile("strings.cfg", block);
            ASSERT_TRUE(ProgramOtpFromFile("strings.cfg", index));
            index = ReopenAfterReset(c.hub, index);
            ASSERT_NE(index, 255);
            const uint32_t family = GetHubInstance()->GetHubRecord(index)->dwFamily;
            ASSERT_EQ(family, c.family);
            std::string dump = "area.dump";
            ASSERT_TRUE(GetL3Services().read_memory(index, 0, true, dump));

            Texts names, values;
            ASSERT_TRUE(LoadConfigurationImage("area.dump", family, names, values));
            EXPECT_EQ(names, (Texts{"manufacturer", "product", "usb3manufacturer", "usb3product"}));
            EXPECT_EQ(values, (Texts{"Maker Co", "Hub 7", "Maker3", "Hub Three"}));

            std::cout << "--dump--";
            EXPECT_TRUE(DumpOtpFile("area.dump"));
        },
        OtpBench(Qhb3298OnWinUsb));
    HF2_EXPECT_CHILD_PASSES(r.child);
    const std::string out = r.child.out.substr(r.child.out.find("--dump--") + 8);
    // The header, the one record, and its runs in block order: the two index registers, the
    // manufacturer's descriptor of 18 bytes at 0x4329 and the USB 3 switches of the family.
    const std::string usb3Switches = c.family == HUB_FAMILY_QHB32XX ? "0x01 0x02" : "0x02 0x03";
    EXPECT_EQ(out.rfind("OTP Configuration (Read from Device)\n\nRecord 0\n0x3013 [LEN:2] = 0x01 0x02 \n", 0), 0u)
        << out;
    EXPECT_TRUE(Contains(out,
                         "\n0x4329 [LEN:30] = \r\n0x12 0x03 0x4D 0x00 0x61 0x00 0x6B 0x00 0x65 0x00 0x72 0x00 "
                         "0x20 0x00 0x43 0x00 \r\n0x6F 0x00 0x0C 0x03 "))
        << out;
    EXPECT_TRUE(Contains(out, "\n0x444E [LEN:2] = " + usb3Switches + " \n")) << out;
    EXPECT_FALSE(Contains(out, "Record 1")) << out;
    EXPECT_FALSE(Contains(out, "Invalid")) << out;
}

INSTANTIATE_TEST_SUITE_P(OtpDumpBench, ProgrammedStrings, ::testing::ValuesIn(kHubs), hf2test::CaseName());

}  // namespace
