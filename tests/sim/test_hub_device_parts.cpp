// The part names hubs report: the registers the bench's part name presets, read back the way the
// program's part-name reading reads them.
#include <bitset>
#include <cstdio>

#include "sim/hub/PartRegisters.h"
#include "tests/sim/HubDeviceKit.h"

using namespace hubkit;

namespace {

// Works out a part name from registers alone, so a test can compare it with the name the hub was
// configured with.
class PartName : public HubFixture {
protected:
    // Using at(0) makes a refused, empty read throw instead of reading past the data.
    uint8_t R(uint16_t a) { return XRead(a, 1).at(0); }
    void W(uint16_t a, uint8_t v) { ASSERT_TRUE(XWrite(a, {v})); }
    static int Bits(unsigned v) { return int(std::bitset<8>(v).count()); }

    // The reading, step by step, through the hub controller's requests.
    std::string Read() {
        const uint8_t chip = hub->Config().info.chipType;
        // Each register byte prints as hex: 0x31 and 0x98 give QHB3198. %x writes lower-case
        // letters.
        if (chip == 4 && hub->Config().info.variant == 3) {
            char t[16];
            std::snprintf(t, sizeof t, "QHB%x%x", R(0x4120), R(0x4121));
            return t;
        }
        if (chip == 5) {
            // For example, 0x91 has bit 0x80, then 0x10 for the 5, no 0x60 bits for the 0, and
            // 0x01 for the 4: QHB3504. Without bit 0x80 the name stops at QHB3.
            const uint8_t f = R(0x4130);
            std::string s = "QHB3";
            if (f & 0x80) {
                s += (f & 0x10) ? "5" : "2";
                s += (f & 0x60) == 0x60 ? "6" : (f & 0x20) ? "7" : "0";
                s += (f & 0x01) ? "4" : "1";
            }
            return s;
        }
        // Bit 0x80 of 0x0802 must be set while 0x080E is read and clear again before 0x080F is
        // read, so the order of these steps matters.
        W(0x0802, R(0x0802) | 0x80);
        const uint8_t a = R(0x0802), b = R(0x080E);
        uint8_t mode = uint8_t(((a >> 3) & 3) << 6);
        if (mode == 0xC0) mode = 0x80;
        W(0x0802, R(0x0802) & 0x7F);
        const uint8_t d = R(0x080F);
        // h keeps five bits; e takes those of bits 1 to 4 that are set in d but not in h, so the
        // two never share a bit.
        uint8_t h = b & 0x1F, e = uint8_t(~h & d & 0x1E);
        // This mode moves bit 4 from h to e, which leaves h at most three counted bits and e at
        // least one.
        if (mode == 0x80) h &= 0xEF, e |= 0x10;
        W(0x300A, e);
        W(0x300B, e);
        if (!(h & 1) && (R(0x080F) & 1)) h |= 1;
        if (mode == 0x00) {
            const uint8_t x = R(0x30FB), y = R(0x30FC);
            // Counts the zero halves of two registers, 0 to 4. Two of them pick the 6, giving
            // QHB6396.
            const int disabled = !(x & 0x0F) + !(x & 0xF0) + !(y & 0x0F) + !(y & 0xF0);
            if (disabled) return std::string("QHB639") + "?9670"[disabled];
            bool sig = true;
            for (uint16_t s = 0x413C; s <= 0x413F; ++s) sig = sig && R(s) == 0xD7;
            return sig ? "QHB6398-7030" : "QHB6398";
        }
        std::string s;
        if (mode == 0x40) {
            for (uint16_t r : {0x6503, 0x6903, 0x6D03, 0x7103, 0x6103})
                if (R(r) & 4) return "QHB28408";
            s = (h & 1) ? "QHB84" : "QHB83";
        } else {
            s = (h & 1) ? "QHB94" : "QHB92";
        }
        const char* digits = "07698";
        // The bit count indexes the digits: 0 gives 0, 1 gives 7, 2 gives 6, 3 gives 9 and 4 gives
        // 8. Two bits in h and none in e make the 68 of QHB8368.
        s += digits[Bits(h & 0xFE)];
        s += digits[4 - Bits(e)];
        if (R(0x4130) == 2) s += "-7010";
        return s;
    }
};

struct PartCase {
    uint8_t chip, variant;
    const char* part;
};
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.part; }

class PartNames : public PartName, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartNames, ReadBackAsGiven) {
    auto c = Config(GetParam().chip, GetParam().part);
    c.info.variant = GetParam().variant;
    Make(c);
    EXPECT_EQ(Read(), GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(
    Hub, PartNames,
    ::testing::Values(PartCase{2, 0, "QHB6390"}, PartCase{2, 0, "QHB6396"}, PartCase{2, 0, "QHB6397"},
                      PartCase{2, 0, "QHB6398"}, PartCase{2, 0, "QHB6399"}, PartCase{2, 0, "QHB6398-7030"},
                      PartCase{2, 0, "QHB28408"}, PartCase{2, 0, "QHB8308"}, PartCase{2, 0, "QHB8408"},
                      PartCase{2, 0, "QHB8368"}, PartCase{2, 0, "QHB8468-7010"}, PartCase{2, 0, "QHB8308-7010"},
                      PartCase{2, 0, "QHB8400"}, PartCase{2, 0, "QHB8379"}, PartCase{2, 0, "QHB9499"},
                      PartCase{2, 0, "QHB9479"}, PartCase{2, 0, "QHB9279"}, PartCase{2, 0, "QHB9209"},
                      PartCase{4, 0, "QHB6398"}, PartCase{4, 3, "QHB3198"}, PartCase{4, 3, "QHB3196"},
                      PartCase{5, 0, "QHB3504"}, PartCase{5, 0, "QHB3261"}, PartCase{5, 0, "QHB3271"},
                      PartCase{5, 0, "QHB3201"}, PartCase{5, 0, "QHB3"}),
    [](const auto& info) {
        std::string n = info.param.part;
        // Test names may not contain a dash. The chip type is added because QHB6398 is listed for
        // two chips.
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n + "_chip" + std::to_string(info.param.chip);
    });

TEST_F(PartName, ChipType5SkuByteAndSpiSupport) {
    std::map<uint16_t, uint8_t> r;
    std::string why;
    sim::HubInfo info;
    info.chipType = 5;
    ASSERT_TRUE(sim::PresetsForPart(info, "QHB3504", r, why));
    EXPECT_EQ(r.at(0x4130), 0x91);
}

TEST_F(PartName, TheQhb3391RegisterTellsTheFilterRoad) {
    Make(Config(2, "QHB3391"));
    EXPECT_EQ(R(0x3150), 0x01);
}

TEST_F(PartName, BenchPresetsOverrideThePartsRegisters) {
    auto c = Config(5, "QHB3504");
    // 0x11 lacks bit 0x80, so the reading ends at the short name.
    c.registers[0x4130] = 0x11;
    Make(c);
    EXPECT_EQ(Read(), "QHB3");
}

// These names cannot come out of the reading. QHB8390 would need three bits in h and four in e,
// but only four are shared between them. QHB9288 and QHB9208 end in 8, which needs an empty e, and
// that mode always sets one bit there.
TEST(PartNameErrors, NamesNoRegisterSettingGivesAreRefused) {
    sim::Clock clock;
    for (auto [chip, part] : {std::pair<uint8_t, const char*>{5, "QHB3298"},
                              {5, "QHB32"},
                              {2, "QHB6391"},
                              {2, "QHB8390"},
                              {2, "QHB9288"},
                              {2, "QHB9208"},
                              {2, "XYZ"}}) {
        auto c = Config(chip, part);
        c.info.variant = 0;
        EXPECT_THROW((sim::HubDevice{c, clock}), std::runtime_error) << part;
    }
    auto c = Config(4, "QHB31A8");
    EXPECT_THROW((sim::HubDevice{c, clock}), std::runtime_error) << "%x prints lower case";
    EXPECT_NO_THROW((sim::HubDevice{Config(4, "QHB31a8"), clock}));
}

}  // namespace
