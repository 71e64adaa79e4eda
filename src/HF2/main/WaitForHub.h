#pragma once
#include <string>
#include <vector>

// Lists the hubs into lines. With index 255, once; otherwise every 500 ms until the hub that had
// that index (by its port chain) is listed again, index then taking its new position, or until
// timeoutMs has passed. The number of hubs listed; 0 for a time-out.
int WaitForHub(int& index, int timeoutMs, std::vector<std::string>& lines);
