#pragma once
// The pended OID request's one slot: a link query held while negotiation or a reset runs, or a set
// deferred to the OID set work item. The slot and its two flags (OID-pending, OID-cancelled) are
// guarded by adapterLock alone; whoever takes the request completes it after the lock is released.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

// Stores the request as the pended one (caller holds adapterLock) and answers pending.
NDIS_STATUS PendOidRequest(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// Takes the pended request out of its slot under adapterLock; null when there is none. *cancelled
// tells whether it was marked for abort. OID-pending and OID-cancelled are cleared with it.
NDIS_OID_REQUEST* TakePendedOid(AdapterContext* adapter, bool* cancelled);
