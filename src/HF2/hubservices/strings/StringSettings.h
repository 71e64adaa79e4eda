// One set of three hub strings handed to the string builders: manufacturer, product, serial.
#pragma once
#include <string>

struct StringSettings {
    std::string manufacturer;
    std::string product;
    std::string serial;
    // Per string: what its length register holds according to an existing configuration block;
    // 0 when not known.
    int knownLength[3] = {0, 0, 0};
    // Per string: 1 when the string is to be written.
    int changed[3] = {0, 0, 0};
};
