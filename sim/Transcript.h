#pragma once
#include <string>
#include <vector>

namespace sim {

// Every request the program made of the machine, one line each, in order.
class Transcript {
public:
    void Add(std::string line) { lines.push_back(std::move(line)); }
    std::vector<std::string> lines;
};

}  // namespace sim
