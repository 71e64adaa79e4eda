#pragma once
#include <string>

// Why an ini value or an image is refused: logged at level 0 as it is, and noted for the command
// handler, which shows it before its failure line. False, for the refusing step to return.
bool RefuseInput(const std::string& reason);
