/*
 * Supplies a complete bench description as one JSON text held in a string literal, so the caller
 * gets a pointer to static storage that stays valid for the whole run and must not be freed. The
 * text describes the host, registry and drivers first, then defines hub and Ethernet models under
 * short ids, and last lays out a USB tree whose nodes refer to those ids through "model". A model
 * and the nodes that name it therefore have to be changed together: renaming "qhb6398" under
 * "hubs" also means renaming it on the hub at root port 2 and on the controller below that hub.
 */
#include "sim/bench/Bench.h"

namespace sim {

// The bench that `hf2main` creates as hf2bench/ when no bench is named.
const char* DefaultBenchJson() {
    // The raw literal passes backslashes through untouched, so those doubled here are JSON
    // escapes: "C:\\Windows" parses to a path with one backslash. A C++ comment placed inside
    // would become part of the JSON. Flash names come from the flash part table or are "none".
    // Nodes name a model by its id, not its part: qhb3298 has part QHB3261. Root port 7 is taken
    // by the "superSpeed" half of the hub on port 3, and the qhb6396 hub sits one level deeper,
    // behind a hub without a model on port 6. The five hub controllers use driver keys ending in
    // 0000 to 0004, each different.
    return R"bench({
  "host": {
    "admin": true,
    "wow64": "yes",
    "architecture": 9,
    "windowsDir": "C:\\Windows"
  },
  "clock": { "start": "now" },
  "console": { "mode": "auto" },
  "registry": [
    {
      "view": 64,
      "key": "HKLM\\System\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
      "values": { "Class": { "sz": "USB" } }
    }
  ],
  "services": {},
  "systemFiles": [],
  "drivers": {
    "packages": ["HubUsbPackage.INF"],
    "shipped": [
      "Drivers\\HFC_WINUSB_Driver\\HubUsbPackage.INF",
      "Drivers\\HFC_WINUSB_Driver\\x86\\dpinst.exe",
      "Drivers\\HFC_WINUSB_Driver\\amd64\\dpinst.exe",
      "Drivers\\HFC_WINUSB_Driver\\ia64\\dpinst.exe",
      "Drivers\\VsmFilter\\register_vsm_filter.bat",
      "Drivers\\VsmFilter\\32\\ClassFilterTool.exe",
      "Drivers\\VsmFilter\\32\\devcon.exe",
      "Drivers\\VsmFilter\\64\\ClassFilterTool.exe",
      "Drivers\\VsmFilter\\64\\devcon.exe"
    ]
  },
  "hubs": {
    "qhb6398": {
      "part": "QHB6398", "chipType": 2, "firmware": 289, "configFormat": 0, "variant": 0, "flags": 0,
      "road": "winusb", "flash": "W25X40",
      "registers": { "0x3000": "0x5C", "0x3001": "0x1D", "0x3002": "0x98", "0x3003": "0x63" }
    },
    "qhb3198": {
      "part": "QHB3198", "chipType": 4, "firmware": 289, "configFormat": 0, "variant": 3, "flags": 0,
      "road": "winusb", "flash": "W25X20",
      "registers": { "0x3000": "0x5C", "0x3001": "0x1D", "0x3002": "0x98", "0x3003": "0x61",
                     "0x4194": "0x04", "0x4195": "0x03", "0x4196": "0x09", "0x4197": "0x04",
                     "0x4448": "0x5C", "0x4449": "0x1D", "0x444A": "0x99", "0x444B": "0x61" }
    },
    "qhb6396": {
      "part": "QHB6396", "chipType": 2, "firmware": 264, "configFormat": 0, "variant": 0, "flags": 0,
      "road": "winusb", "flash": "W25X40",
      "registers": { "0x3000": "0x5C", "0x3001": "0x1D", "0x3002": "0x96", "0x3003": "0x63" }
    },
    "qhb3391": {
      "part": "QHB3391", "chipType": 2, "firmware": 275, "configFormat": 0, "variant": 0, "flags": 0,
      "road": "filter", "flash": "W25X10",
      "registers": { "0x3000": "0x5C", "0x3001": "0x1D", "0x3002": "0x91", "0x3003": "0x33" }
    },
    "qhb3298": {
      "part": "QHB3261", "chipType": 5, "firmware": 289, "configFormat": 0, "variant": 0, "flags": 0,
      "road": "filter", "flash": "none",
      "registers": { "0x3000": "0x5C", "0x3001": "0x1D", "0x3002": "0x61", "0x3003": "0x32",
                     "0x4194": "0x04", "0x4195": "0x03", "0x4196": "0x09", "0x4197": "0x04",
                     "0x4277": "0x43", "0x4278": "0x29" }
    }
  },
  "ethernet": {
    "qen1200": {
      "chipId": "0x1200", "revision": 0, "eeprom": 512, "speed": "auto",
      "phy": { "identifier": "0x3B5C", "model": 19, "revision": 0, "address": 1 },
      "partner": { "present": true, "abilities": "0x1F", "pause": 3, "eee": 6, "negotiationMs": 1500 },
      "keywords": { "DrvCmdMode": "2" }
    }
  },
  "usb": {
    "controllers": [
      {
        "description": "Standard Enhanced PCI to USB Host Controller",
        "openable": false,
        "rootHub": { "bcdUSB": "0x0200", "ports": 2 }
      },
      {
        "description": "USB xHCI Compliant Host Controller",
        "rootHub": {
          "description": "USB Root Hub (USB 3.0)",
          "bcdUSB": "0x0300",
          "ports": 10,
          "devices": [
            {
              "port": 1, "vid": "0x3A5E", "pid": "0x5411", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub",
              "devices": [
                { "port": 2, "vid": "0x3A5E", "pid": "0x2002", "bcdUSB": "0x0110", "description": "USB Input Device" }
              ]
            },
            {
              "port": 2, "vid": "0x1D5C", "pid": "0x6398", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub", "model": "qhb6398",
              "devices": [
                {
                  "port": 4, "vid": "0x1D5C", "pid": "0x6390", "class": 255, "description": "QHB Hub Controller",
                  "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0000",
                  "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"], "model": "qhb6398"
                }
              ]
            },
            {
              "port": 3, "vid": "0x1D5C", "pid": "0x6198", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub", "model": "qhb3198",
              "superSpeed": {
                "port": 7, "pid": "0x6199", "bcdUSB": "0x0320", "description": "Generic SuperSpeed USB Hub",
                "devices": [
                  { "port": 1, "vid": "0x3A5E", "pid": "0x1001", "bcdUSB": "0x0320", "description": "USB Mass Storage Device" }
                ]
              },
              "devices": [
                {
                  "port": 4, "vid": "0x1D5C", "pid": "0x6180", "class": 239, "subClass": 2, "protocol": 1,
                  "description": "USB Composite Device", "model": "qhb3198",
                  "functions": [
                    {
                      "description": "QHB Hub Controller",
                      "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0001",
                      "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"], "model": "qhb3198"
                    },
                    { "description": "USB Input Device", "driverKey": "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\0000" }
                  ]
                }
              ]
            },
            {
              "port": 4, "vid": "0x1D5C", "pid": "0x3391", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub", "model": "qhb3391",
              "devices": [
                {
                  "port": 4, "vid": "0x1D5C", "pid": "0x618E", "class": 255, "description": "QHB Hub Controller",
                  "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0002",
                  "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"], "model": "qhb3391", "present": false
                }
              ]
            },
            {
              "port": 5, "vid": "0x1D5C", "pid": "0x3298", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub", "model": "qhb3298",
              "devices": [
                {
                  "port": 3, "vid": "0x1D5C", "pid": "0x6280", "class": 255, "description": "QHB Hub Controller",
                  "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0003",
                  "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"], "model": "qhb3298", "present": false
                }
              ]
            },
            {
              "port": 6, "vid": "0x1D5C", "pid": "0x6379", "bcdUSB": "0x0210", "class": 9, "ports": 4,
              "description": "Generic USB Hub",
              "devices": [
                {
                  "port": 1, "vid": "0x1D5C", "pid": "0x6396", "bcdUSB": "0x0210", "class": 9, "ports": 4,
                  "description": "Generic USB Hub", "model": "qhb6396",
                  "devices": [
                    {
                      "port": 4, "vid": "0x1D5C", "pid": "0x6390", "class": 255, "description": "QHB Hub Controller",
                      "driverKey": "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}\\0004",
                      "interfaces": ["{7E2A5C91-D640-4F3B-8C17-A9E3B6D05F24}"], "model": "qhb6396"
                    }
                  ]
                }
              ]
            },
            {
              "port": 8, "vid": "0x1D5C", "pid": "0x1200", "bcdUSB": "0x0300", "class": 255,
              "description": "QEN12XX USB 3.0 Gigabit Ethernet Adapter",
              "driverKey": "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000", "model": "qen1200"
            }
          ]
        }
      }
    ]
  }
}
)bench";
}

}  // namespace sim
