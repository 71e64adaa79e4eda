// Device paths of the machine. Each kind of device that can be opened by path answers here.
#include "platform/win32/standin_stream.h"

namespace standin {

std::shared_ptr<Stream> OpenDevicePath(const std::string&, DWORD, DWORD) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

}  // namespace standin
