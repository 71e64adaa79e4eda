#pragma once
// The kernel-mode platform as the driver sees it: NDIS 6.0, KMDF 1.9 in miniport mode and the
// kernel services, declared as far as the driver calls them. The only platform header driver
// code includes.
#include "platform/wdk/wdk_attributes.h"
#include "platform/wdk/wdk_config.h"
#include "platform/wdk/wdk_io.h"
#include "platform/wdk/wdk_ke.h"
#include "platform/wdk/wdk_list.h"
#include "platform/wdk/wdk_nbl.h"
#include "platform/wdk/wdk_ndis.h"
#include "platform/wdk/wdk_netinfo.h"
#include "platform/wdk/wdk_oid.h"
#include "platform/wdk/wdk_pm.h"
#include "platform/wdk/wdk_pnp.h"
#include "platform/wdk/wdk_request.h"
#include "platform/wdk/wdk_types.h"
#include "platform/wdk/wdk_usb.h"
#include "platform/wdk/wdk_wdf.h"
