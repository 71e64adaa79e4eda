// Turning a list of register edits into a block: sort by address, merge single-byte bit edits,
// feed the bytes to the encoder. Ranges are given as first and last index, both included, and
// must lie inside the list; a range that does not is refused with false and nothing done.
#pragma once
#include <span>

#include "src/HF2/hubservices/otp/OtpBinWriter.h"
#include "src/HF2/hubservices/otp/OtpConfigRecord.h"

// Sorts records first..last in place by address. Records of equal address end up in the order
// this particular quicksort leaves them, and that order is the order of their edits in the block,
// so the algorithm must not be swapped for another sort.
bool SortOtpConfigRecords(std::span<OtpConfigRecord> records, int first, int last);

// For each record, every later one with the same address and the same set or clear mode, both of
// one byte, is ORed into it and emptied (count 0, address 0). The record right after an absorbed
// one is not compared with it. Write records and longer records are never merged.
bool MergeOtpConfigRecords(std::span<OtpConfigRecord> records, int last);

enum class OtpFeedRule {
    AllBytes,             // every data byte, at address, address + 1, ...
    FirstByteOfBitEdits,  // set and clear records give their first byte only (serial-number blocks)
};

// Hands records 0..last in order to the writer; empty records and unknown modes are passed over.
// A record claiming more bytes than its data area makes the call fail before anything is fed.
bool FeedOtpConfigRecords(std::span<const OtpConfigRecord> records, int last, OtpBinWriter& writer,
                          OtpFeedRule rule = OtpFeedRule::AllBytes);
