/*
 * Takes a list of register edits through three passes over the caller's span: ordering by address,
 * folding bit edits together, and handing the remaining bytes to the writer. Each pass checks its
 * index range first and returns false before touching a record if the range does not fit. Merging
 * sets the address of an absorbed record to 0, so a sort run after it would carry the emptied
 * records to the front.
 */
#include "src/HF2/hubservices/otp/OtpRecordList.h"

#include <utility>

#include "src/HF2/hubaccess/base/DbgLog.h"

namespace {

// The cast of last is reached only when last is at least first, and so not negative.
bool RangeInside(size_t size, int first, int last, const char* who) {
    // An empty range (last below first, e.g. -1 for an empty list) is fine anywhere at the start.
    if (first >= 0 && (last < first || static_cast<size_t>(last) < size)) return true;
    WriteLog(1, "%s : records %d..%d are outside the list of %zu\n", who, first, last, size);
    return false;
}

void QuickSort(std::span<OtpConfigRecord> r, int lo, int hi) {
    while (lo < hi) {
        const uint16_t pivot = r[lo].address;  // the pivot record stays at lo while partitioning
        int i = lo;
        int j = hi;
        // The scan by j needs no lower bound, because the pivot at lo stops it. Addresses 5, 9, 3,
        // 5 become 5, 5, 3, 9 and then 3, 5, 5, 9, with the two fives in reversed order.
        for (;;) {
            while (r[i].address <= pivot && i < hi) ++i;
            while (r[j].address > pivot) --j;
            if (i >= j) break;
            std::swap(r[i], r[j]);
        }
        std::swap(r[lo], r[j]);
        QuickSort(r, lo, j - 1);
        lo = j + 1;
    }
}

bool IsBitEdit(int32_t mode) { return mode == OTP_MODE_SET_BITS || mode == OTP_MODE_CLEAR_BITS; }

}  // namespace

bool SortOtpConfigRecords(std::span<OtpConfigRecord> records, int first, int last) {
    if (!RangeInside(records.size(), first, last, "SortOtpConfigRecords")) return false;
    QuickSort(records, first, last);
    return true;
}

bool MergeOtpConfigRecords(std::span<OtpConfigRecord> records, int last) {
    if (!RangeInside(records.size(), 0, last, "MergeOtpConfigRecords")) return false;
    for (int a = 0; a <= last; ++a) {
        OtpConfigRecord& ra = records[a];
        int b = a + 1;
        while (b <= last) {
            OtpConfigRecord& rb = records[b];
            if (ra.address == rb.address && ra.mode == rb.mode && IsBitEdit(ra.mode) && ra.count == 1 &&
                rb.count == 1) {
                ra.data[0] |= rb.data[0];
                // A count of 0 keeps the record out of later merges and makes the feed skip it. Of
                // four matching edits 0 to 3, record 0 absorbs 1 and 3, while 2 stays an edit of
                // its own.
                rb.count = 0;
                rb.address = 0;
                b += 2;
            } else {
                b += 1;
            }
        }
    }
    return true;
}

bool FeedOtpConfigRecords(std::span<const OtpConfigRecord> records, int last, OtpBinWriter& writer, OtpFeedRule rule) {
    if (!RangeInside(records.size(), 0, last, "FeedOtpConfigRecords")) return false;
    for (int i = 0; i <= last; ++i) {
        if (records[i].count > kOtpRecordDataSize) {
            WriteLog(1, "FeedOtpConfigRecords : record %d at %04x claims %u data bytes, more than %d\n", i,
                     records[i].address, static_cast<unsigned>(records[i].count), kOtpRecordDataSize);
            return false;
        }
    }
    for (int i = 0; i <= last; ++i) {
        const OtpConfigRecord& r = records[i];
        if (r.count == 0) continue;
        if (r.mode != OTP_MODE_WRITE && !IsBitEdit(r.mode)) continue;
        // A set record of three bytes gives one byte under FirstByteOfBitEdits and three under
        // AllBytes; a write record gives its full count under both.
        const int bytes = (IsBitEdit(r.mode) && rule == OtpFeedRule::FirstByteOfBitEdits) ? 1 : r.count;
        const OtpWriteMode mode = static_cast<OtpWriteMode>(r.mode);
        for (int k = 0; k < bytes; ++k) writer.AddConfigByte(static_cast<uint16_t>(r.address + k), mode, r.data[k]);
    }
    return true;
}
