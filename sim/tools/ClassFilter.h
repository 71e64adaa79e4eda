#pragma once
#include <string>
#include <vector>

namespace sim {
class Machine;

// The product line's hub class filter as the machine holds it: a service, a driver file in the
// system folder, and an entry of UpperFilters in the USB device class key.
inline constexpr const char* kUsbClassKey =
    "HKLM\\System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
inline constexpr const char* kClassFilterService = "vovezodoveded";
inline constexpr const char* kClassFilterEntry = "VoveZodOveded";  // as the installer writes it into UpperFilters

std::string ClassFilterDriverFile(const Machine& m);
// The registry views that hold a key below HKLM\System: the system keeps one such key for both
// views, so the tools change it in every view it appears in (the 64-bit one when in none).
std::vector<int> SharedKeyViews(const Machine& m, const std::string& key);
// The filter is listed for the whole USB class (in any view).
bool ClassFilterListed(const Machine& m);

void AddFilterServiceAndFile(Machine& m);
void ListClassFilterFirst(Machine& m);
// Takes the filter off the USB class (other filters stay), deletes its service and its file, and
// forgets the per-device installs.
void RemoveClassFilter(Machine& m);

}  // namespace sim
