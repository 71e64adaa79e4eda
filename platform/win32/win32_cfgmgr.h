#pragma once
#include "platform/win32/win32_types.h"

// The Configuration Manager's device-node tree.
using DEVINST = DWORD;
using PDEVINST = DEVINST*;
using CONFIGRET = DWORD;

#define CR_SUCCESS 0x00000000
#define CR_OUT_OF_MEMORY 0x00000002
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_FAILURE 0x00000013
#define CR_BUFFER_SMALL 0x0000001A
#define CR_INVALID_DATA 0x0000001F
#define CR_NO_SUCH_VALUE 0x00000025

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_DRP_DEVICEDESC 0x00000001
#define CM_DRP_DRIVER 0x0000000A

#define MAX_DEVICE_ID_LEN 200

// A null or empty ID locates the root of the tree.
CONFIGRET CM_Locate_DevNodeA(PDEVINST devInst, LPSTR deviceId, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);
// CR_BUFFER_SMALL with the size needed in *length when the buffer is missing or short.
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST devInst, ULONG property, PULONG regType, PVOID buffer,
                                            PULONG length, ULONG flags);
CONFIGRET CM_Get_Device_IDA(DEVINST devInst, LPSTR buffer, ULONG length, ULONG flags);
CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG flags);
