#pragma once
// A query's answer written into its information buffer, or the length the buffer lacks.
#include <cstring>

#include "platform/wdk/wdk.h"

inline NDIS_STATUS Answer(NDIS_OID_REQUEST* r, const void* data, ULONG length) {
    auto& q = r->DATA.QUERY_INFORMATION;
    if (q.InformationBufferLength < length) {
        q.BytesNeeded = length;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
    }
    if (length) std::memcpy(q.InformationBuffer, data, length);
    q.BytesWritten = length;
    return NDIS_STATUS_SUCCESS;
}

inline NDIS_STATUS AnswerU32(NDIS_OID_REQUEST* r, ULONG value) { return Answer(r, &value, sizeof value); }
