#pragma once
// The adapter's registry keywords: the table, the read rule, the derivations that reconcile them,
// the machine-wide override and the locally administered address.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

inline constexpr size_t KEYWORD_COUNT = 116;
inline constexpr ULONG KEYWORD_NOT_SET = 255;
inline constexpr ULONG KEYWORD_NOT_SET_32 = 0xFFFFFFFFu;
inline constexpr ULONG MAX_RCBS_AUTOMATIC = 65535;

struct KeywordRow {
    const WCHAR* keyword;
    ULONG AdapterKeywords::*field;
    ULONG size;  // bytes; 4 in every row
    ULONG type;  // NDIS_PARAMETER_TYPE
    ULONG defaultValue;
    ULONG minimum;
    ULONG maximum;
};

extern const KeywordRow g_KeywordTable[KEYWORD_COUNT];
const KeywordRow* FindKeywordRow(const WCHAR* keyword);

// One row: the keyword's value when it reads and lies in the row's range, else the default.
// configuration may be null (not opened).
VOID ReadKeyword(AdapterContext* adapter, NDIS_HANDLE configuration, const KeywordRow& row);

VOID ReadMachineOverrides(AdapterContext* adapter);
NDIS_STATUS ReadAdapterParameters(AdapterContext* adapter);
bool MultiFrameSupported(AdapterContext* adapter);

// powerProfile: what the adapter runs on.
inline constexpr ULONG POWER_PROFILE_BATTERY = 0;
inline constexpr ULONG POWER_PROFILE_AC = 1;

// The power-saving operation mark: reception waits for the interrupt pipe's receive bit instead of
// keeping every RCB posted. OperationalMode 1 always, OperationalMode 2 while on battery, never on a
// SuperSpeed connection. Read at initialisation (on mains power) and again, by the power-profile
// event, for the new profile.
bool PowerSavingOperation(const AdapterContext* adapter, ULONG powerProfile);
VOID UpdatePowerSavingMark(AdapterContext* adapter, ULONG powerProfile);

// Opens the adapter's configuration; null when it cannot be opened.
NDIS_HANDLE OpenAdapterConfiguration(AdapterContext* adapter);
