// The general and offload attributes a miniport sets: checked as NDIS checks them, and copied
// whole (with the OID list, the power capabilities and both offload records) for inspection.
#include "platform/wdk/standin.h"

namespace wdkstandin {

namespace {

// Sorts a set of attributes by its header type in KeepAdapterAttributes and lets KeepGeneral or
// KeepOffload fill the AdapterRecord. Both finish their checks before they write anything, so a
// refused call leaves the record as it was. A header passes when its type matches, its revision is
// at least 1 and its size is no smaller than the revision 1 structure, which lets longer, later
// revisions through.
bool HeaderAtLeast(const NDIS_OBJECT_HEADER& h, UCHAR type, USHORT size) {
    return h.Type == type && h.Revision >= 1 && h.Size >= size;
}

NDIS_STATUS KeepGeneral(AdapterRecord& a, const NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES& g) {
    if (!HeaderAtLeast(g.Header, NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES,
                       NDIS_SIZEOF_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES_REVISION_1) ||
        g.MacAddressLength > sizeof g.PermanentMacAddress || g.SupportedOidListLength % sizeof(NDIS_OID) != 0 ||
        (g.SupportedOidListLength != 0 && g.SupportedOidList == nullptr))
        return NDIS_STATUS_INVALID_PARAMETER;
    // The length counts bytes, so 12 bytes of 4-byte OIDs give 3 entries; the check above has
    // refused lengths that would split one.
    a.supportedOids.assign(g.SupportedOidList, g.SupportedOidList + g.SupportedOidListLength / sizeof(NDIS_OID));
    // Cleared first so that attributes set a second time without power capabilities do not keep
    // the earlier ones.
    a.powerCapabilities.reset();
    if (g.PowerManagementCapabilities) a.powerCapabilities = *g.PowerManagementCapabilities;
    a.general = g;
    // Both pointers lead to the caller's memory; the copies to read are supportedOids and
    // powerCapabilities.
    a.general->SupportedOidList = nullptr;
    a.general->PowerManagementCapabilities = nullptr;
    return NDIS_STATUS_SUCCESS;
}

bool OffloadRecord(const NDIS_OFFLOAD* o) {
    return o && HeaderAtLeast(o->Header, NDIS_OBJECT_TYPE_OFFLOAD, NDIS_SIZEOF_NDIS_OFFLOAD_REVISION_1);
}

NDIS_STATUS KeepOffload(AdapterRecord& a, const NDIS_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES& o) {
    if (!HeaderAtLeast(o.Header, NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES,
                       NDIS_SIZEOF_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES_REVISION_1) ||
        !OffloadRecord(o.DefaultOffloadConfiguration) || !OffloadRecord(o.HardwareOffloadCapabilities))
        return NDIS_STATUS_INVALID_PARAMETER;
    a.defaultOffload = *o.DefaultOffloadConfiguration;
    a.hardwareOffload = *o.HardwareOffloadCapabilities;
    return NDIS_STATUS_SUCCESS;
}

}  // namespace

NDIS_STATUS KeepAdapterAttributes(AdapterRecord& a, const NDIS_MINIPORT_ADAPTER_ATTRIBUTES& attributes) {
    switch (attributes.Header.Type) {
        case NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES:
            return KeepGeneral(a, attributes.GeneralAttributes);
        case NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_OFFLOAD_ATTRIBUTES:
            return KeepOffload(a, attributes.OffloadAttributes);
        default:
            return NDIS_STATUS_INVALID_PARAMETER;
    }
}

}  // namespace wdkstandin
