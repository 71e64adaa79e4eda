// Wake patterns: the request's bounds, the store's limits and the encoding into the wake-frame
// filter image (mask words and configuration word with its CRC-16).
#include <cstring>
#include <vector>

#include "ethernet/qen1200/windows/ndis6/adapter/MiniportSteps.h"
#include "ethernet/qen1200/windows/ndis6/power/WakePatterns.h"
#include "tests/sim/kernel/KernelRun.h"
#include "tests/support/Checks.h"

namespace {

using kerneltest::KernelRun;
using Bytes = std::vector<UCHAR>;

const auto kHandle = reinterpret_cast<NDIS_HANDLE>(uintptr_t{0xADA00000});

// The request as a protocol builds it: header, mask, then the pattern (at patternOffset unless given).
Bytes Request(const Bytes& mask, const Bytes& pattern, ULONG maskSize = ~0u, ULONG patternSize = ~0u,
              ULONG patternOffset = ~0u) {
    // A size or offset left at ~0u is derived from the vectors, so a request is consistent unless
    // a test overrides a field. With a 3-byte mask and 20-byte pattern, the pattern offset becomes
    // 24 + 3 = 27 and the buffer is 47 bytes long. Overrides change only the header, never the
    // bytes that follow it.
    NDIS_PM_PACKET_PATTERN h{};
    h.MaskSize = maskSize == ~0u ? static_cast<ULONG>(mask.size()) : maskSize;
    h.PatternSize = patternSize == ~0u ? static_cast<ULONG>(pattern.size()) : patternSize;
    h.PatternOffset = patternOffset == ~0u ? static_cast<ULONG>(24 + mask.size()) : patternOffset;
    Bytes b(24);
    std::memcpy(b.data(), &h, 24);
    b.insert(b.end(), mask.begin(), mask.end());
    b.insert(b.end(), pattern.begin(), pattern.end());
    return b;
}

// Owns one adapter context with its pattern store. It must be created inside the InKernel body, so
// that its destructor has run before the check for live memory.
struct Store {
    explicit Store(ULONG slots = 32) {
        EXPECT_EQ(AllocateAdapterContext(kHandle, &a), NDIS_STATUS_SUCCESS);
        // With this setting at 0 pattern requests are answered with NDIS_STATUS_NOT_SUPPORTED, so
        // it is on by default here.
        a->WolPMSettings = 1;
        a->wakePatternSlots = slots;
        EXPECT_EQ(AllocateWakePatternStore(a), NDIS_STATUS_SUCCESS);
    }
    ~Store() { FreeAdapterContext(a); }
    NDIS_STATUS Add(const Bytes& b) {
        return AddWakePattern(a, b.data(), static_cast<ULONG>(b.size()), &read, &needed);
    }
    NDIS_STATUS Remove(const Bytes& b) {
        return RemoveWakePattern(a, b.data(), static_cast<ULONG>(b.size()), &read, &needed);
    }
    AdapterContext* a = nullptr;
    ULONG read = 0, needed = 0;
};

// Runs the body as a handler in the simulated kernel, then requires that no memory is left and no
// rule was broken. A failed ASSERT leaves only the body's lambda, so these two checks still run.
template <typename F>
void InKernel(F&& body) {
    KernelRun run;
    run.kernel.RunHandler("oid", body);
    EXPECT_TRUE(run.kernel.LiveMemory().empty());
    EXPECT_TRUE(run.kernel.Violations().empty()) << run.Report();
}

TEST(WakePatterns, Crc16OfTheMaskedBytes) {
    // The length 9 leaves out the string's terminating zero. The result is the CRC-16/MODBUS check
    // value 0x4B37 with its 16 bits in reverse order.
    const UCHAR digits[] = "123456789";
    EXPECT_EQ(WakePatternCrc16(digits, 9), 0xECD2);
    // A plain CRC started from 0 would give 0 for a block of zeros, so this value pins the nonzero
    // start.
    Bytes zeros(128, 0);
    EXPECT_EQ(WakePatternCrc16(zeros.data(), 128), 0x7FDF);
    Bytes abc(128, 0);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    EXPECT_EQ(WakePatternCrc16(abc.data(), 128), 0xD81D);
}

// Bytes 14-19 masked: first offset 14, mask bits 0-5, the CRC of those six bytes alone.
TEST(WakePatterns, AnEncodedPatternStartsAtItsFirstMaskedByte) {
    InKernel([] {
        Store s;
        Bytes pattern(20, 0xEE);
        const Bytes tail = {0x08, 0x00, 0x45, 0x00, 0x00, 0x54};
        std::copy(tail.begin(), tail.end(), pattern.begin() + 14);
        ASSERT_EQ(s.Add(Request({0x00, 0xC0, 0x0F}, pattern)), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(s.read, 24u + 3 + 20);
        // Mask bit n selects pattern byte n, lowest bit first: 0xC0 in mask byte 1 selects bytes
        // 14 and 15, 0x0F in byte 2 selects 16 to 19. The third byte of the word, 0x0E, is the
        // first offset 14, and the low half, 0xA805, is the CRC of the six bytes. The filter mask
        // counts from that offset, which gives 0x3F.
        EXPECT_EQ(s.a->wakeFilterConfig[0], 0x810EA805u);
        EXPECT_EQ(s.a->wakeFilterMask[0], 0x3Fu);
        EXPECT_EQ(s.a->wakeFilterMask[1] | s.a->wakeFilterMask[2] | s.a->wakeFilterMask[3], 0u);
        EXPECT_EQ(s.a->wakePatternCount, 1);
        EXPECT_EQ(s.a->wakePatternBitmap, 1u);

        ASSERT_EQ(s.Remove(Request({0x00, 0xC0, 0x0F}, pattern)), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(s.a->wakeFilterConfig[0], 0u);
        EXPECT_EQ(s.a->wakeFilterMask[0], 0u);
        EXPECT_EQ(s.a->wakePatternCount, 0);
        // The first removal emptied the slot, so the same request now matches nothing.
        EXPECT_EQ(s.Remove(Request({0x00, 0xC0, 0x0F}, pattern)), NDIS_STATUS_NOT_ACCEPTED);
    });
}

struct Refusal {
    const char* name;
    Bytes request;
    NDIS_STATUS status;
    ULONG needed;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
class WakePatternRefusal : public ::testing::TestWithParam<Refusal> {};

// Every area the request names lies inside its buffer, and a pattern the filter cannot hold where
// it starts is refused.
TEST_P(WakePatternRefusal, AnswersWithoutStoringAnything) {
    const Refusal& r = GetParam();
    InKernel([&] {
        Store s;
        EXPECT_EQ(s.Add(r.request), r.status);
        EXPECT_EQ(s.needed, r.needed);
        EXPECT_EQ(s.a->wakePatternCount, 0);
        EXPECT_EQ(s.a->wakeFilterConfig[0], 0u);
    });
}

// Builds a mask with a single bit set; firstBit / 8 must be below bytes. MaskFrom(128, 17) sets
// bit 0 of byte 16, one past the 128 positions that four 32-bit mask words can hold.
Bytes MaskFrom(ULONG firstBit, ULONG bytes) {
    Bytes m(bytes, 0);
    m[firstBit / 8] = static_cast<UCHAR>(1u << (firstBit % 8));
    return m;
}

// The one-byte-mask requests are 24 + 1 + 8 = 33 bytes long. A pattern of 9 at offset 25 needs 34;
// a mask of 40 needs 24 + 40 = 64, while its pattern at 25 still fits, so only the mask is at
// fault. 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and seem to fit, so the needed size is
// held at the largest ULONG.
INSTANTIATE_TEST_SUITE_P(Driver, WakePatternRefusal,
                         ::testing::Values(Refusal{.name = "ShorterThanTheHeader",
                                                   .request = Bytes(23, 0),
                                                   .status = NDIS_STATUS_BUFFER_TOO_SHORT,
                                                   .needed = 24},
                                           Refusal{.name = "PatternBeyondTheBuffer",
                                                   .request = Request({0xFF}, Bytes(8, 1), 1, 9),
                                                   .status = NDIS_STATUS_BUFFER_TOO_SHORT,
                                                   .needed = 34},
                                           Refusal{.name = "MaskBeyondTheBuffer",
                                                   .request = Request({0xFF}, Bytes(8, 1), 40, 8, 25),
                                                   .status = NDIS_STATUS_BUFFER_TOO_SHORT,
                                                   .needed = 64},
                                           Refusal{.name = "OffsetAndSizeThatWrap",
                                                   .request = Request({0xFF}, Bytes(8, 1), 1, 0x200, 0xFFFFFF00u),
                                                   .status = NDIS_STATUS_BUFFER_TOO_SHORT,
                                                   .needed = 0xFFFFFFFFu},
                                           Refusal{.name = "NoMaskedByte",
                                                   .request = Request({0, 0}, Bytes(16, 1)),
                                                   .status = NDIS_STATUS_INVALID_DATA,
                                                   .needed = 0},
                                           Refusal{.name = "FirstMaskedByteBeyondTheFilter",
                                                   .request = Request(MaskFrom(128, 17), Bytes(136, 1)),
                                                   .status = NDIS_STATUS_NOT_ACCEPTED,
                                                   .needed = 0}),
                         hf2test::CaseName());

TEST(WakePatterns, TheStoreHoldsEachPatternOnceAndUpToItsSlots) {
    InKernel([] {
        Store s(3);
        const Bytes mask = {0xFF};
        for (UCHAR i = 0; i < 3; ++i) ASSERT_EQ(s.Add(Request(mask, Bytes(8, i))), NDIS_STATUS_SUCCESS);
        // The store is full here, yet a duplicate gets its own status: the duplicate answer takes
        // precedence over the lack of a free slot.
        EXPECT_EQ(s.Add(Request(mask, Bytes(8, 1))), NDIS_STATUS_INVALID_DATA);
        EXPECT_EQ(s.Add(Request(mask, Bytes(8, 9))), STATUS_INSUFFICIENT_RESOURCES);
        ASSERT_EQ(s.Remove(Request(mask, Bytes(8, 1))), NDIS_STATUS_SUCCESS);
        ASSERT_EQ(s.Add(Request(mask, Bytes(8, 9))), NDIS_STATUS_SUCCESS);
        EXPECT_EQ(s.a->wakePatternBitmap, 0x7u);  // the freed slot 1 was taken again
        EXPECT_NE(s.a->wakeFilterConfig[1], 0u);
    });
}

// Longer patterns and masks keep only what the store holds.
TEST(WakePatterns, LongPatternsAndMasksAreCutToTheStore) {
    InKernel([] {
        Store s;
        Bytes mask(300, 0);
        mask[0] = 1;
        ASSERT_EQ(s.Add(Request(mask, Bytes(2049, 7))), NDIS_STATUS_SUCCESS);
        // Both lengths are one step or more over the limit: 2049 is cut to 2048 and 300 to 256,
        // and the request still succeeds.
        const WakePatternSlot& slot = s.a->wakePatterns->slots[0];
        EXPECT_EQ(slot.patternLength, 2048u);
        EXPECT_EQ(slot.maskLength, 256u);
        EXPECT_EQ(s.a->wakeFilterMask[0], 1u);
    });
}

TEST(WakePatterns, WithoutPatternWakeTheRequestsAreNotSupported) {
    InKernel([] {
        Store s;
        // Cleared after the store was allocated, so the refusal follows from the setting and not
        // from a missing store.
        s.a->WolPMSettings = 0;
        EXPECT_EQ(s.Add(Request({0xFF}, Bytes(8, 1))), NDIS_STATUS_NOT_SUPPORTED);
    });
}

}  // namespace
