// The driver module brings the default bench's adapter up as far as the hardware: the chip is
// checked and reset, the MAC address is read from the bench's EEPROM (or is the default without
// one), the PHY is found, set up and negotiates with the link partner.
#include <algorithm>
#include <fstream>

#include "platform/wdk/standin.h"
#include "sim/bench/Bench.h"
#include "tests/driver/BenchDir.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using drivertest::BenchDir;
using kerneltest::KernelRun;

struct BenchCase {
    const char* name;
    std::vector<uint8_t> eeprom;  // empty: the bench's blank EEPROM
    const char* addressLow;       // REG_MAC_ADDR_LO as written, in transfer order
};
void PrintTo(const BenchCase& c, std::ostream* os) { *os << c.name; }
class DefaultBenchBringUp : public ::testing::TestWithParam<BenchCase> {};

std::vector<uint8_t> ProgrammedEeprom() {
    std::vector<uint8_t> e(512, 0xFF);
    const uint8_t head[] = {0xA5, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    std::copy(std::begin(head), std::end(head), e.begin());
    return e;
}

TEST_P(DefaultBenchBringUp, ReadsTheAddressAndNegotiatesWithThePartner) {
    const BenchCase& c = GetParam();
    const BenchDir benchDir(std::string("qen_bringup_") + c.name);
    sim::WriteDefaultBench(benchDir.path);
    if (!c.eeprom.empty()) {
        std::ofstream(benchDir.path + "/qen1200.eeprom.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.eeprom.data()), static_cast<std::streamsize>(c.eeprom.size()));
    }
    KernelRun run;
    sim::LoadBench(benchDir.path, run.machine);
    ASSERT_EQ(run.kernel.LoadDriver(QEN_DRIVER_PATH), 0u) << run.kernel.LoadError();
    run.kernel.StartAdapters();
    ASSERT_EQ(run.kernel.AdapterStatus().size(), 1u);
    EXPECT_EQ(run.kernel.AdapterStatus()[0], 0u);
    EXPECT_TRUE(run.kernel.Events().empty()) << run.kernel.Events()[0].id;
    const auto& t = run.machine.transcript.lines;
    const auto has = [&](const std::string& part) {
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("qen qen1200 soft reset"));                                                           // lite reset
    EXPECT_TRUE(has(std::string("qen qen1200 40 A0 00 00 1C 01 04 00 | ") + c.addressLow + " -> ok 4"));  // address
    EXPECT_TRUE(has("qen qen1200 40 A0 00 00 24 01 04 00 | 00 12 00 00 -> ok 4"));  // register 0 := 0x1200
    EXPECT_TRUE(has("qen qen1200 40 A0 00 00 20 01 04 00 | 03 08 00 00 -> ok 4"));  // written at address 1
    auto* model = run.machine.ethernet.Find("qen1200");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->MainPhy().LinkUp());  // the partner takes 1.5 s
    run.machine.clock.Advance(2000);
    EXPECT_TRUE(model->MainPhy().LinkUp());
    run.kernel.UnloadDriver();
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

INSTANTIATE_TEST_SUITE_P(Driver, DefaultBenchBringUp,
                         ::testing::Values(BenchCase{"ProgrammedEeprom", ProgrammedEeprom(), "02 10 20 30"},
                                           BenchCase{"BlankMemories", {}, "00 3B 5C 11"}),
                         hf2test::CaseName());

}  // namespace
