// "/pspi fw.bin /p w.cfg" on a QHB6390 whose flash already holds a merged configuration, with one
// fault: a read of the configuration area answered wrong never drops the blocks already there, and
// a write that stops on its way never leaves the boot tag over an image that did not go in whole.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/BenchCalls.h"
#include "tests/e2e/E2eTexts.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

constexpr size_t kArea = 0x10000;
constexpr size_t kAreaSize = 0x800;
const Bytes kTag = {'2', 'D', 'F', 'U'};

Bytes Firmware() {
    Bytes fw(0x10000);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<uint8_t>((i * 13 + i / 253) & 0xFF);
    std::copy(kTag.begin(), kTag.end(), fw.begin() + 0xFFFA);
    return fw;
}

Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// qhb6398 whose flash holds the firmware and a merged v.cfg; w.cfg is the next block.
class MergedFlash : public ::testing::Test {
protected:
    void SetUp() override {
        b.KeepOnly({"qhb6398"});
        b.AddBytes("fw.bin", Firmware());
        b.AddBytes("v.cfg", VidBlock(0x1234));
        b.AddBytes("w.cfg", {0x80, 0x30, 0x02, 0x02, 0x78, 0x56, 0xFF});
        auto r = b.Run({"/pspi", "fw.bin", "/p", "v.cfg", "/id", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        before = b.Memory("qhb6398.spi.bin");
        ASSERT_GE(before.size(), kArea + kAreaSize);
        // The command once without a fault, for where its calls fall and what it leaves.
        r = b.Run(kCommand);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        transcript = b.Transcript();
        faultFree = b.Memory("qhb6398.spi.bin");
        RestoreFlash();
    }
    void RestoreFlash() {
        std::ofstream(b.File("bench/qhb6398.spi.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    }
    int Nth(const std::string& text) const { return NthRequest(transcript, "qhb6398", "61", text); }
    RunResult RunWith(const nlohmann::json& faults) {
        b.json["faults"] = faults;
        return b.Run(kCommand);
    }

    const std::vector<std::string> kCommand = {"/pspi", "fw.bin", "/p", "w.cfg", "/id", "0"};
    HubCommandBench b;
    Bytes before, faultFree;
    std::string transcript;
};

// The first fast read of the area (0x0B at 0x010000) goes out corrupted: the flash answers nothing.
TEST_F(MergedFlash, AReadOfTheAreaAnsweredWrongKeepsTheBlocksAlreadyThere) {
    const int nth = Nth("| 0B 01 00 00 00");
    ASSERT_GT(nth, 0) << transcript;
    auto r = RunWith({{{"call", "ctl:61@qhb6398"}, {"nth", nth}, {"error", 0}, {"action", "corrupt"}}});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, kReadNotTheSameTwice + "Device Program Failed,error 0x0004\n")) << r.out;
    const Bytes after = b.Memory("qhb6398.spi.bin");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Slice(after, kArea, kAreaSize), Slice(before, kArea, kAreaSize)) << "the area was written";
    EXPECT_NE(Slice(after, 0xFFFA, 4), kTag) << "a boot tag over a firmware that was not written";

    // Without the fault the same command merges the block behind the one already there.
    b.json.erase("faults");
    r = b.Run(kCommand);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(b.Memory("qhb6398.spi.bin"), faultFree);
}

struct StopCase {
    const char* name;
    const char* action;  // of the first page program of the configuration area
    int inARow;          // calls faulted from it on
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class MergedFlashWriteStops : public MergedFlash, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MergedFlashWriteStops, LeavesNoBootTagOverTheUnfinishedImage) {
    const StopCase& c = GetParam();
    const int nth = Nth("| 02 01 00 00");
    ASSERT_GT(nth, 0) << transcript;
    nlohmann::json faults = nlohmann::json::array();
    for (int k = 0; k < c.inARow; ++k) {
        nlohmann::json f = {{"call", "ctl:61@qhb6398"}, {"nth", nth + k}, {"error", 31}};
        if (*c.action) f["action"] = c.action;
        faults.push_back(f);
    }
    auto r = RunWith(faults);
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Device Program Failed,error 0x")) << r.out;
    const Bytes after = b.Memory("qhb6398.spi.bin");
    ASSERT_GE(after.size(), kArea + kAreaSize);
    EXPECT_NE(Slice(after, 0xFFFA, 4), kTag) << "the hub would boot with a configuration area that was not written";

    b.json.erase("faults");
    r = b.Run(kCommand);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Slice(b.Memory("qhb6398.spi.bin"), 0, 0xFFFE), Slice(Firmware(), 0, 0xFFFE));
}

INSTANTIATE_TEST_SUITE_P(E2e, MergedFlashWriteStops,
                         ::testing::Values(StopCase{"HubLeavesTheBus", "leave-bus", 1},
                                           StopCase{"ThreeProgramsFail", "", 3}),
                         hf2test::CaseName());

}  // namespace
