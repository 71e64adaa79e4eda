/*
 * Holds the keep marks as globals starting at 0, meaning nothing kept.
 */
#include "src/HF2/hubservices/strings/StringRecords.h"

int g_KeepManufacturer = 0;
int g_KeepProduct = 0;
int g_KeepUsb3Manufacturer = 0;
int g_KeepUsb3Product = 0;
