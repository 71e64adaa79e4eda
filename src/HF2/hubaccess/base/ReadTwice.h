#pragma once
// The one place that decides whether a device answer can be used. Every road's transfer (the
// WinUSB control transfer, the filter transfer, the I/O control) answers with a DeviceRead: a value
// only when the answer is whole. In a command that writes permanent memory the road's read is taken
// twice, from the open of the hub to its last write, so that one faulted answer stops the run
// before it reaches one-time memory instead of deciding what is burnt, or where.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Why a read gave no value.
enum class ReadFault : uint8_t { Failed, Short, Disagreed };

// A value, or the fault that left none: the caller cannot reach the one without looking at which.
template <class T>
class [[nodiscard]] DeviceRead {
public:
    DeviceRead(T value) : value_(std::move(value)) {}  // a whole answer
    static DeviceRead Fault(ReadFault fault) { return DeviceRead(fault); }
    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    ReadFault fault() const { return fault_; }

private:
    explicit DeviceRead(ReadFault fault) : fault_(fault) {}
    std::optional<T> value_;
    ReadFault fault_ = ReadFault::Failed;
};

// The bytes a transfer moved, all that were asked for, or why it is no answer.
using Moved = DeviceRead<uint32_t>;

// The deciding reads of one writing command: while one is alive, every read at a floor is taken
// twice unless its call marks it single. Opened with false it changes nothing.
class DecidingReads {
public:
    explicit DecidingReads(bool writes);
    ~DecidingReads() { Close(); }
    // After the command's last write.
    void Close();
    DecidingReads(const DecidingReads&) = delete;
    DecidingReads& operator=(const DecidingReads&) = delete;

private:
    bool opened_;
};

// How the reads made under a mark are trusted, against the command's own rule: taken twice in
// every command (a read that picks the road in the open, which reads twice in listings and dumps
// too), or taken once because the answer is compared with a known value (a verify, a read-back)
// or is a status poll asked until it says done.
// PartOfExchange: a read that answers a command sent just before it (ExchangeAtFloor repeats the
// whole exchange, so the read itself is taken once).
enum class ReadTrust { TakenTwice, CheckedByValue, Poll, PartOfExchange };

// Marks the reads made while it is alive (see ReadTrust); marks nest.
class ReadMark {
public:
    explicit ReadMark(ReadTrust how);
    ~ReadMark();
    ReadMark(const ReadMark&) = delete;
    ReadMark& operator=(const ReadMark&) = delete;

private:
    int previous_;
};

// Whether the read being made now is taken a second time.
bool SecondReadDue();
// Set once two answers of one read of a writing command differed (until its next DecidingReads):
// the command fails, and the floors send no byte more (a request without data, such as leaving a
// mode, still goes out).
bool ReadsDisagreed();
// The one sentence, on the console (through the refusal the command shows) and in HF2.log.
extern const char* const kReadsDisagreed;
void NoteReadsDisagreed();

// The floor's read: one(span) -> Moved fills the span whole or fails. Taken twice when due; two
// whole answers that differ are no answer.
template <class One>
Moved ReadAtFloor(std::span<uint8_t> into, One one) {
    Moved first = one(into);
    if (!first || !SecondReadDue()) return first;
    std::vector<uint8_t> again(into.size());
    Moved second = one(std::span<uint8_t>(again));
    if (!second) return second;
    if (!std::equal(into.begin(), into.end(), again.begin())) {
        NoteReadsDisagreed();
        return Moved::Fault(ReadFault::Disagreed);
    }
    return first;
}

// A read that answers a command sent before it cannot be asked again alone: a command garbled on
// its way would bring the same wrong answer twice. exchange(span) -> Moved sends the command and
// reads its answer; it is repeated whole when due, its own reads taken once.
template <class Exchange>
Moved ExchangeAtFloor(std::span<uint8_t> into, Exchange exchange) {
    return ReadAtFloor(into, [&](std::span<uint8_t> part) {
        const ReadMark once(ReadTrust::PartOfExchange);
        return exchange(part);
    });
}
