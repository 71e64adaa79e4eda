#pragma once
// The link queries: which OIDs they are, their answers from the link state, and the completion of
// one pended while negotiation or a reset ran.
#include "ethernet/qen1200/windows/ndis6/base/AdapterContext.h"

bool IsLinkQuery(NDIS_OID oid);
// The answer of a link query as the query table gives it.
NDIS_STATUS AnswerLinkQuery(AdapterContext* adapter, NDIS_OID_REQUEST* request);
// Completes a link query pended while negotiation or a reset ran.
VOID CompletePendedLinkQuery(AdapterContext* adapter);
