// An adapter that leaves the bus while its EEPROM is programmed keeps what was written so far:
// never a valid signature over a mix of old and new bytes, so that the controller loads no
// half-written configuration when it comes back.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "src/HF2/QEN1200/programming/LanProgramming.h"
#include "tests/QEN1200/programming/ProgramBench.h"
#include "tests/QEN1200/user/GoldenImages.h"
#include "tests/QEN1200/user/IniFixture.h"

using namespace hf2test;

namespace {

constexpr uint8_t kSignature = 0xA5;
constexpr int kPoints = 4;

void WriteGoldenIni() { WriteText("golden.ini", IniText::Golden().Text()); }

bool ProgramGolden() {
    return program_file(g_LanContext, 0, LAN_MEMORY_EEPROM, WinFile("golden.ini").c_str(), std::nullopt);
}

// The control transfers of the programming step, after the adapter was opened.
int StepTransfers(const ProgramBench& bench) {
    auto r = RunProgramming(
        bench,
        [] {
            OpenTheAdapter();
            sim::Current().faults.Add(sim::FailCall("qen:ctl", 31, INT_MAX));
            EXPECT_TRUE(ProgramGolden());
            std::printf("transfers=%d\n", sim::Current().faults.Rules().back().seen);
        },
        WriteGoldenIni);
    EXPECT_EQ(r.child.status, 0) << r.child.out;
    const size_t at = r.child.out.rfind("transfers=");
    return at == std::string::npos ? 0 : std::stoi(r.child.out.substr(at + 10));
}

}  // namespace

TEST(ProgramGone, NoSignatureOverAHalfWrittenEeprom) {
    const ProgramBench bench = Bench(512, kOldEeprom, {});
    const std::vector<uint8_t> programmed = Filled(512, 0x11, Hex(kGoldenUsb3Eeprom));
    const int transfers = StepTransfers(bench);
    ASSERT_GT(transfers, 100);
    // Most of the step's transfers write the EEPROM: the points fall from its first quarter on.
    for (int i = 0; i < kPoints; ++i) {
        const int nth = transfers / 4 + i * (transfers / 2) / kPoints;
        auto r = RunProgramming(
            bench,
            [&] {
                OpenTheAdapter();
                sim::FaultRule gone = sim::FailCall("qen:ctl", 31, nth);
                gone.action = "gone";
                sim::Current().faults.Add(gone);
                EXPECT_FALSE(ProgramGolden());
                EXPECT_NE(g_LanContext.adapters[0].lastError, 0u);
                const std::vector<uint8_t> eeprom = EepromNow();
                if (eeprom == kOldEeprom || eeprom == programmed) return;
                EXPECT_NE(eeprom[0], kSignature) << "a signature over a half-written image";
            },
            WriteGoldenIni);
        EXPECT_EQ(r.child.status, 0) << "gone at transfer #" << nth << " of " << transfers << ": " << r.child.out;
    }
}
