#pragma once
#include <cstdint>
#include <string>

// The hub service object lives a layer above; HCEOpen tells it what the direct open found through
// these, which the service object sets as it is built. A null hook: nobody is listening.
struct HceOpenHooks {
    void (*partName)(const std::string& part) = nullptr;  // the bound hub's family was identified
    void (*hubCount)(uint32_t count) = nullptr;           // the hub count the open leaves
};

// Plain pointers, so the hooks are set before any dynamic initialiser could run.
extern HceOpenHooks g_HceOpenHooks;
