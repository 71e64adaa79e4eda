// The derivations that reconcile related keywords and fill in the automatic values.
#include "ethernet/qen1200/windows/ndis6/adapter/AdapterParameters.h"
#include "ethernet/qen1200/windows/ndis6/base/EventLog.h"

namespace {

// Reads the keyword table into the adapter record and turns the raw values into a set whose
// members agree. The order of the derivations matters: the MDIO rules change values the media
// rules read, and the automatic receive-block count is settled before its bounds are checked and
// before the burst sizes use it. A usable configured network address ends up in currentAddress.
// Unusable values are replaced, not refused, so ReadAdapterParameters returns success even when
// the configuration cannot be opened.
constexpr ULONG kDefaultWakeSlots = 32;
constexpr ULONG kMaxWolPatterns = 256;
constexpr ULONG kBurstMargin = 512;

ULONG AtLeast(ULONG value, ULONG floor) { return value < floor ? floor : value; }

void NormaliseMdio(AdapterContext* a) {
    // Bit 1 counts only together with bit 0: 2 becomes 0, while 3 stays 3.
    if ((a->MdioDisable & 2) && !(a->MdioDisable & 1)) a->MdioDisable &= ~2u;
    // Without PHY management nothing can be negotiated, so automatic choices become fixed ones.
    // The values 9 and 4 match each other under ReconcileMedia, where SpeedDuplex 4 forces media
    // type 4 + 5 = 9.
    if (a->MdioDisable & 1) {
        if (a->MediaType <= 5) a->MediaType = 9;
        if (a->SpeedDuplex == 0) a->SpeedDuplex = 4;
        if (a->EEE == 1) a->EEE = 0;
    }
}

void ReconcileMedia(AdapterContext* a) {
    if (a->MediaType == KEYWORD_NOT_SET) {
        // Indexed by SpeedDuplex: 0 stays automatic, 1 to 4 become the forced types 6 to 9, and 5
        // and 6 both give 5. Larger values do not reach the table.
        static constexpr ULONG kFromSpeedDuplex[] = {0, 6, 7, 8, 9, 5, 5};
        if (a->SpeedDuplex < 7) {
            a->MediaType = kFromSpeedDuplex[a->SpeedDuplex];
        } else {
            a->MediaType = (a->MdioDisable & 1) ? 9 : 0;
        }
        if (a->SpeedDuplex == 0 && a->AdvertisedCapabilities > 31) a->AdvertisedCapabilities = 31;
        return;
    }
    const ULONG old = a->MediaType;
    switch (a->SpeedDuplex) {
        // SpeedDuplex 0 accepts media types up to 5 and resets a forced one to 0.
        case 0:
            if (a->MediaType > 5) a->MediaType = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4: {
            // Auto-negotiation of the one mode, or that mode forced.
            const ULONG advertised = a->SpeedDuplex, forced = a->SpeedDuplex + 5;
            // With SpeedDuplex 2, types 2 and 7 are kept and any other becomes 7.
            if (a->MediaType != advertised && a->MediaType != forced) a->MediaType = forced;
            break;
        }
        default:
            a->MediaType = 5;
            break;
    }
    // SpeedDuplex wins over an explicit media type, and the event is written only when that
    // changed something.
    if (a->MediaType != old) WriteEventLog(a->adapterHandle, EVENT_MEDIA_TYPE_OVERWRITTEN, old, a->MediaType);
}

void ReconcileFlowControl(AdapterContext* a) {
    // StdFlowControl picks the value: 1 gives 2, 2 gives 3 and 3 gives 1. The mask keeps the index
    // inside the table.
    static constexpr ULONG kImplied[] = {0, 2, 3, 1};
    const ULONG implied = kImplied[a->StdFlowControl & 3];
    if (a->FlowControl != KEYWORD_NOT_SET && a->FlowControl != implied)
        WriteEventLog(a->adapterHandle, EVENT_FLOW_CONTROL_OVERWRITTEN, a->FlowControl, implied);
    a->FlowControl = implied;
    if (a->FlowControl == 1 || a->FlowControl == 2) {
        // An unset threshold is derived from the FIFO in units of 512 bytes, 10 percent in the
        // high byte and 60 percent in the low one. A size of 12288 gives 2 and 14, hence 0x020E.
        if (a->FCTFlowReg == 0)
            a->FCTFlowReg = ((a->RxFifoSize / 5120) & 0x7F) << 8 | ((a->RxFifoSize * 6 / 5120) & 0x7F);
        if (a->FCPause == 0) a->FCPause = 0xFFFF;
    } else {
        a->FCTFlowReg = 0;
    }
}

void ReconcileReceiveBlocks(AdapterContext* a) {
    // This overrides even an explicit count. Below it, only the automatic value is replaced, by 1
    // or 16 according to the bandwidth mode and, in mode 2, the bus speed.
    if (a->ForceSharingFriendly == 1) {
        a->MaxRCBs = 1;
    } else if (a->MaxRCBs == MAX_RCBS_AUTOMATIC) {
        if (a->USBBandwidthMode == 2)
            a->MaxRCBs = a->usbSpeed == USB_SPEED_FULL ? 16 : 1;
        else if (a->USBBandwidthMode == 1)
            a->MaxRCBs = 1;
        else
            a->MaxRCBs = 16;
    }
    // An unset delay follows the count just chosen: none for a single block, 0x2000 otherwise.
    if (a->MEFBulkInDelay == KEYWORD_NOT_SET_32) a->MEFBulkInDelay = a->MaxRCBs != 1 ? 0x2000 : 0;
}

void ReconcileWake(AdapterContext* a) {
    const bool anySet = a->WolPMSettings || a->WolMPSettings || a->WoLCSettings;
    // Both causes are tested, so one start can write both events. Clearing the settings here keeps
    // later steps, such as allocating the wake-pattern store, from acting on them.
    if (anySet && (!a->remoteWakeCapable || a->PowerManagement == 0)) {
        if (!a->remoteWakeCapable)
            WriteEventLog(a->adapterHandle, EVENT_WAKE_WITHOUT_REMOTE_WAKEUP, 0, a->WolPMSettings, a->WolMPSettings,
                          a->WoLCSettings);
        if (a->PowerManagement == 0)
            WriteEventLog(a->adapterHandle, EVENT_WAKE_WITH_POWER_MANAGEMENT_OFF, 0, a->WolPMSettings, a->WolMPSettings,
                          a->WoLCSettings);
        a->WolPMSettings = a->WolMPSettings = a->WoLCSettings = a->WakeAutoClear = 0;
    }
    if (a->WakeAutoClear > 3) a->WakeAutoClear = 2;
}

void CheckBufferCounts(AdapterContext* a) {
    if (!a->SkipBufCountChecks) {
        // A count of 1 is a mode of its own and is left alone; 0 and 2 to 7 are raised to 8.
        if (a->MaxRCBs != 1 && a->MaxRCBs < 8) a->MaxRCBs = 8;
        a->MaxICBs = AtLeast(a->MaxICBs, 2);
        a->MaxTCBs = AtLeast(a->MaxTCBs, 2);
        if (a->LowWatermarkRCBs == 0) {
            // A quarter of the blocks, but at least 4 when there are several: 8 gives 2 and is
            // raised to 4. A single block gives 0.
            a->LowWatermarkRCBs = static_cast<ULONG>(static_cast<LONG>(a->MaxRCBs) / 4);
            if (a->MaxRCBs != 1) a->LowWatermarkRCBs = AtLeast(a->LowWatermarkRCBs, 4);
        }
        if (a->LowWatermarkICBs == 0) a->LowWatermarkICBs = AtLeast(a->MaxICBs / 4, 2);
    }
    // With none of them no send or receive would ever run.
    a->MaxTCBs = AtLeast(a->MaxTCBs, 1);
    a->MaxRCBs = AtLeast(a->MaxRCBs, 1);
}

bool LargeSendEnabled(const AdapterContext* a) { return a->LsoV1IPv4 || a->LsoV2IPv4 || a->LsoV2IPv6; }

void SizeBursts(AdapterContext* a) {
    // The smallest burst that holds one full frame with its margin: 1514 + 512 = 2026.
    const ULONG frame = a->JumboPacket + kBurstMargin;
    a->TxBurstMax = AtLeast(a->TxBurstMax, frame);
    // With one packet per block and no large send a bigger buffer would go unused, so the
    // configured size is replaced. Large sends instead need room for LsoBurstMax.
    if (a->TxOnePktperTcb && !LargeSendEnabled(a)) a->TxBurstMax = frame;
    if (LargeSendEnabled(a)) a->TxBurstMax = AtLeast(a->TxBurstMax, a->LsoBurstMax);

    a->RxBurstMax = AtLeast(a->RxBurstMax, frame);
    if (a->RxBurstMax < 0x3000 && a->RxBadPkts) a->RxWatchdogTruncation = 0;
    if (!MultiFrameSupported(a)) a->RxOnePktperRcb = 1;
    // One packet per block needs neither a packet budget nor a burst cap, and SetUpUsb leaves
    // multi-frame mode and the cap register alone in this case.
    if (a->RxOnePktperRcb) {
        a->MaxRxPkts = 0;
        a->RxBurstCap = 0;
        if (a->RxBurstMax > frame) a->RxBurstMax = frame;
        return;
    }
    // What a cap of 0 becomes, the most an explicit cap may be, and what replaces one smaller than
    // a frame.
    struct SpeedRow {
        ULONG whenZero, upperBound, belowFrame;
    };
    // The upper bounds are 255 bulk packets at each speed, for example 255 * 512 = 130560. A speed
    // value beyond the table uses the high-speed row.
    static constexpr SpeedRow kBySpeed[] = {{0x4000, 16320, 10240}, {0x4000, 130560, 0x4000}, {0x8000, 261120, 0x8000}};
    const SpeedRow& row = kBySpeed[a->usbSpeed <= USB_SPEED_SUPER ? a->usbSpeed : USB_SPEED_HIGH];
    if (a->RxBurstCap == 0)
        a->RxBurstCap = row.whenZero;
    else if (a->RxBurstCap > row.upperBound)
        a->RxBurstCap = row.upperBound;
    else if (a->RxBurstCap < a->JumboPacket)
        a->RxBurstCap = row.belowFrame;
    // A receive buffer must hold a whole capped burst, so it grows to the cap.
    a->RxBurstMax = AtLeast(a->RxBurstMax, a->RxBurstCap);
    // A packet limit below the block count is replaced by 8 per block, 128 for 16 blocks, or by 16
    // for a single one.
    if (!a->SkipBufCountChecks && a->MaxRxPkts < a->MaxRCBs) a->MaxRxPkts = a->MaxRCBs == 1 ? 16 : a->MaxRCBs * 8;
}

void BuildOffloadWords(AdapterContext* a) {
    // A combined keyword of 0 to 3 replaces the separate ones, here the IP header checksum too. A
    // larger value leaves them in charge.
    if (a->TCPUDPChecksumOffloadIPv4 <= 3)
        a->IPChecksumOffloadIPv4 = a->TCPChecksumOffloadIPv4 = a->UDPChecksumOffloadIPv4 = a->TCPUDPChecksumOffloadIPv4;
    if (a->TCPUDPChecksumOffloadIPv6 <= 3)
        a->TCPChecksumOffloadIPv6 = a->UDPChecksumOffloadIPv6 = a->TCPUDPChecksumOffloadIPv6;
    struct Contribution {
        ULONG AdapterKeywords::*keyword;
        ULONG bits;
    };
    static constexpr Contribution kChecksums[] = {
        {&AdapterKeywords::IPChecksumOffloadIPv4, 0x22},   {&AdapterKeywords::TCPChecksumOffloadIPv4, 0x0C},
        {&AdapterKeywords::UDPChecksumOffloadIPv4, 0x10},  {&AdapterKeywords::TCPChecksumOffloadIPv6, 0x380},
        {&AdapterKeywords::UDPChecksumOffloadIPv6, 0x480},
    };
    ULONG tx = 0, rx = 0;
    for (const auto& c : kChecksums) {
        // Bit 0 of a keyword enables transmit and bit 1 receive, so 3 adds its bits to both words.
        if (a->*c.keyword & 1) tx |= c.bits;
        if (a->*c.keyword & 2) rx |= c.bits;
    }
    for (ULONG* word : {&tx, &rx}) {
        // Two summary bits follow from the rest, 0x01 for IPv4 and 0x40 for IPv6. TCP over IPv4
        // alone gives 0x0C and then 0x0D; TCP over IPv6 alone gives 0x380 and then 0x3C0.
        if (*word & 0x38) *word |= 0x01;
        if (*word & 0x600) *word |= 0x40;
    }
    if (a->LsoV1IPv4) tx |= 0x3800;
    if (a->LsoV2IPv4) tx |= 0x4000;
    if (a->LsoV2IPv6) tx |= 0x38000;
    a->txOffload = tx;
    a->rxOffload = rx;
    a->txOffloadDetail = tx & ~0xC841u;
    a->rxOffloadDetail = rx & ~0x41u;
}

void ReadNetworkAddress(AdapterContext* a, NDIS_HANDLE configuration) {
    NDIS_STATUS status = NDIS_STATUS_FAILURE;
    PVOID address = nullptr;
    UINT length = 0;
    NdisReadNetworkAddress(&status, &address, &length, configuration);
    // Without a usable value currentAddress is not touched, and bring-up falls back to the
    // permanent address if it is still zero.
    if (status != NDIS_STATUS_SUCCESS || length != 6 || !address) return;
    const auto* bytes = static_cast<const UCHAR*>(address);
    bool allZero = true;
    for (UINT i = 0; i < 6; ++i) allZero = allZero && bytes[i] == 0;
    // A group address (broadcast too) or no address at all cannot name the adapter.
    if ((bytes[0] & 0x01) || allZero) {
        WriteEventLog(a->adapterHandle, EVENT_NODE_ADDRESS_INVALID);
        return;
    }
    // An address without the locally administered bit is reported but still used.
    if (!(bytes[0] & 0x02)) WriteEventLog(a->adapterHandle, EVENT_NODE_ADDRESS_NOT_LOCAL);
    NdisMoveMemory(a->currentAddress, bytes, 6);
}

}  // namespace

bool PowerSavingOperation(const AdapterContext* a, ULONG powerProfile) {
    // SuperSpeed rules power saving out whatever the mode. Otherwise mode 1 turns it on for good
    // and mode 2 only on battery.
    if (a->usbSpeed == USB_SPEED_SUPER) return false;
    return a->OperationalMode == 1 || (a->OperationalMode == 2 && powerProfile == POWER_PROFILE_BATTERY);
}

VOID UpdatePowerSavingMark(AdapterContext* a, ULONG powerProfile) {
    a->powerSavingMode = PowerSavingOperation(a, powerProfile) ? 1 : 0;
}

NDIS_STATUS ReadAdapterParameters(AdapterContext* a) {
    a->wakePatternSlots = kDefaultWakeSlots;
    NDIS_HANDLE configuration = OpenAdapterConfiguration(a);
    if (!configuration) WriteEventLog(a->adapterHandle, EVENT_REGISTRY_OPEN_FAILED);
    for (const auto& row : g_KeywordTable) ReadKeyword(a, configuration, row);

    NormaliseMdio(a);
    ReconcileMedia(a);
    ReconcileFlowControl(a);
    if (a->MediaType == 0 && a->AdvertisedCapabilities > 31) {
        a->AdvertisedCapabilities = 31;
        WriteEventLog(a->adapterHandle, EVENT_ADVERTISED_CAPABILITIES_OVERRIDDEN, 31);
    }
    if (a->U1InitiateEn == 1 && a->U1SupportEn == 0) a->U1InitiateEn = 0;
    if (a->U2InitiateEn == 1 && a->U2SupportEn == 0) a->U2InitiateEn = 0;
    // More than 256 patterns falls back to 32, and the slot count drops only below 32: 8 gives 8
    // slots, 100 gives 32.
    if (a->NumOfWolPatterns > kMaxWolPatterns) a->NumOfWolPatterns = kDefaultWakeSlots;
    if (a->NumOfWolPatterns < kDefaultWakeSlots) a->wakePatternSlots = a->NumOfWolPatterns;
    // The number of the last 512-byte block, counted from 0: 12288 bytes are 24 blocks, so the
    // result is 23.
    a->txFifoEnd = (a->TxFifoSize - 512) >> 9;
    a->rxFifoEnd = (a->RxFifoSize - 512) >> 9;
    ReconcileReceiveBlocks(a);
    if (a->usbSpeed == USB_SPEED_SUPER) a->OperationalMode = 0;
    // The mark starts as if on mains power, so mode 2 begins with power saving off.
    UpdatePowerSavingMark(a, POWER_PROFILE_AC);
    ReconcileWake(a);
    CheckBufferCounts(a);
    SizeBursts(a);
    BuildOffloadWords(a);
    a->vlanId = a->VlanID;  // until the protocol sets one of its own
    // The network address needs an open configuration, which is closed only after it has been
    // read.
    if (configuration) {
        ReadNetworkAddress(a, configuration);
        NdisCloseConfiguration(configuration);
    }
    return NDIS_STATUS_SUCCESS;
}
