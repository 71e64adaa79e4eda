#pragma once
// What the hub and the Ethernet command handlers share: their console line, the performance
// counter and the "--time" line, the wait for the next device of a batch, and the form of their
// option tables and of the scan over them.
#include <cstdint>
#include <string>
#include <vector>

// A step's result that lets the command go on; any other value is the command's exit code.
constexpr int kCommandGoOn = -1;

// A console line in the colour; nothing when the console is silent.
void SayLine(const std::string& text, uint8_t colour);

// The performance counter's reading, and its ticks per second.
int64_t PerformanceCount();
int64_t PerformanceFrequency();

// The microseconds of ticks: ticks divided by the whole ticks per microsecond; a counter slower
// than 1 MHz has none, and its ticks are scaled instead.
uint64_t CounterMicroseconds(uint64_t ticks, uint64_t frequency);

// Adds the time since start to totalUs (nothing when either reading or the frequency is 0, or the
// counter went back) and writes "Total time taken for operation is ~ %d milliseconds\n" with the
// total through write, which no switch hides.
void ReportTime(uint64_t& totalUs, int64_t start, int64_t frequency, void (*write)(const char*));

// The end of a batch pass: the keys pressed so far are dropped, the user asked to swap the device,
// and a key awaited. False when no key can come (no console input): the batch ends there.
bool WaitForNextDevice();

// One option of a command: the names it goes by, whether the element after it is its value, and
// what it does with that value (empty for an option without one): kCommandGoOn or an exit code.
template <class Options>
struct OptionRow {
    std::vector<const char*> names;
    bool takesValue;
    int (*apply)(Options& o, const std::string& value);
};

template <class Options>
const OptionRow<Options>* FindOptionRow(const std::vector<OptionRow<Options>>& table, const std::string& arg) {
    for (const auto& row : table)
        for (const char* name : row.names)
            if (arg == name) return &row;
    return nullptr;
}

// Runs the table's option for each element that names one, its value the element after it (an
// option whose value is missing gives missingValue()); every other element goes to other(o, element).
// kCommandGoOn, or the first result that is not.
template <class Options, class Other, class Missing>
int ScanOptionRows(const std::vector<OptionRow<Options>>& table, const std::vector<std::string>& args, Options& o,
                   Other other, Missing missingValue) {
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionRow<Options>* row = FindOptionRow(table, args[i]);
        if (!row) {
            if (const int r = other(o, args[i]); r != kCommandGoOn) return r;
            continue;
        }
        std::string value;
        if (row->takesValue) {
            if (i + 1 >= args.size()) return missingValue();
            value = args[++i];
        }
        if (const int r = row->apply(o, value); r != kCommandGoOn) return r;
    }
    return kCommandGoOn;
}
