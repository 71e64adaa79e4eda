/*
 * Checks that GetHubInstance gives one shared object whose hub records start out zeroed; each test
 * runs in a child, so records filled by another test cannot disturb it.
 */
#include <gtest/gtest.h>

#include "src/HF2/hubaccess/hub/CHubClassVirtual.h"
#include "tests/hubaccess/LogProbe.h"

using namespace hf2test;

namespace {

TEST(HubInstance, OneObjectWithZeroedRecords) {
    auto r = RunInChild([] {
        CHubClassVirtual* a = GetHubInstance();
        EXPECT_EQ(a, GetHubInstance());
        for (int i = 0; i < kMaxHubs; ++i) {
            const HubRecord* rec = a->GetHubRecord(static_cast<uint8_t>(i));
            ASSERT_EQ(rec, &a->m_Hubs[i]);
            const auto* bytes = reinterpret_cast<const uint8_t*>(rec);
            // Comparing raw bytes also covers fields that have no check of their own.
            for (size_t b = 0; b < sizeof(HubRecord); ++b) ASSERT_EQ(bytes[b], 0) << "record " << i << " byte " << b;
            EXPECT_EQ(rec->dwState, HUB_STATE_EMPTY);
        }
        // kMaxHubs is the first index past the array, so it must give null.
        EXPECT_EQ(a->GetHubRecord(kMaxHubs), nullptr);
        EXPECT_EQ(a->GetHubRecord(255), nullptr);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

TEST(HubInstance, NullOperationsAnswerZero) {
    auto r = RunInChild([] {
        EXPECT_EQ(GetHubInstance()->NullOperationA(1, 2, 3, 4), 0);
        EXPECT_EQ(GetHubInstance()->NullOperationB(0xFFFFFFFF, 0, 7, 9), 0);
    });
    HF2_EXPECT_CHILD_PASSES(r);
}

}  // namespace
