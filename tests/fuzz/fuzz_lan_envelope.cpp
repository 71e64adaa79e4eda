// The envelope of the control device's answers as the Ethernet client reads it: any success or
// failure of the I/O control, any byte count, any version, status and data in the block. The
// client's reads, writes, texts and probe run against such a device; none may read past the
// answer, and answer data reach the caller only with a result of 0, from an answer that holds the
// header and the bytes asked for.
//
// Input, for each I/O control in turn (the input laid again and again): one byte, bit 0 the call
// fails (its error the next byte), else two bytes of the byte count answered (at most the block),
// then the header's four words, then the data (bytes of the input in turn). The first byte of the
// input chooses the client operations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win32/standin_stream.h"
#include "src/HF2/QEN1200/lan/LanClientSend.h"
#include "src/HF2/QEN1200/lan/LanContext.h"
#include "src/HF2/QEN1200/lan/LanControlClient.h"
#include "tests/fuzz/FuzzReach.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Answers {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    DWORD lastReturned = 0;
    bool lastOk = false;
    uint8_t Next() {
        const uint8_t b = data[at];
        at = (at + 1) % size;
        return b;
    }
};
Answers g_answers;

struct EnvelopeDevice : standin::Device {
    BOOL Ioctl(DWORD, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
        Answers& a = g_answers;
        const uint8_t head = a.Next();
        a.lastOk = (head & 1) == 0;
        a.lastReturned = 0;
        *returned = 0;
        if (!a.lastOk) {
            SetLastError(a.Next());
            return FALSE;
        }
        const DWORD count =
            std::min<DWORD>(static_cast<DWORD>(a.Next() | a.Next() << 8) % (LAN_IOCTL_BLOCK_SIZE + 1), outSize);
        auto* bytes = static_cast<uint8_t*>(out);
        for (DWORD i = 0; i < count; ++i) bytes[i] = a.Next();
        *returned = a.lastReturned = count;
        return TRUE;
    }
};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// A result of 0 needs an answer of the header and n bytes of data.
void AnsweredWhole(uint32_t result, DWORD n) {
    if (result == 0 && (!g_answers.lastOk || g_answers.lastReturned < LAN_IOCTL_HEADER_SIZE + n))
        Finding("success from an answer shorter than the header and the data asked for");
}

constexpr uint8_t kUntouched = 0xEE;

// The caller's buffer is written only with a result of 0.
void UntouchedOnFailure(uint32_t result, const uint8_t* out, size_t n) {
    if (result == 0) return;
    for (size_t i = 0; i < n; ++i)
        if (out[i] != kUntouched) Finding("answer data reached the caller with a failure");
}

void Operations(uint8_t choice) {
    LanContext& c = g_LanContext;
    uint8_t buffer[LAN_IOCTL_DATA_SIZE];
    std::memset(buffer, kUntouched, sizeof buffer);
    uint32_t r = 0;
    switch (choice % 8) {
        case 0: {
            r = read_register(c, 0, 0x10, reinterpret_cast<uint32_t*>(buffer));
            AnsweredWhole(r, 4);
            hf2fuzz::ReadBackIf(r == 0);
            UntouchedOnFailure(r, buffer, 4);
            break;
        }
        case 1: {
            r = eeprom_read_byte(c, 0, 7, buffer);
            AnsweredWhole(r, 1);
            hf2fuzz::ReadBackIf(r == 0);
            UntouchedOnFailure(r, buffer, 1);
            break;
        }
        case 2: {
            const uint16_t length = static_cast<uint16_t>(1 + choice);
            r = eeprom_read_block(c, 0, 0, length, buffer);
            UntouchedOnFailure(r, buffer, length);
            break;
        }
        case 3: {
            WCHAR text[kLanTextChars + 8];
            std::fill(std::begin(text), std::end(text), static_cast<WCHAR>(0x4141));
            if (get_adapter_location(c, 0, text) == 0 &&
                std::find(text, text + kLanTextChars, static_cast<WCHAR>(0)) == text + kLanTextChars)
                Finding("a text answer without its end within the caller's buffer");
            break;
        }
        case 4: {
            LanDriverVersion v;
            std::memset(&v, kUntouched, sizeof v);
            r = get_driver_version(c, &v);
            UntouchedOnFailure(r, reinterpret_cast<uint8_t*>(&v), sizeof v);
            uint32_t words[3];
            get_adapter_bitmap(c, &words);
            break;
        }
        case 5: {
            uint32_t size = 0;
            get_eeprom_size(c, 0, &size);
            if (size != 0 && size != 256 && size != 512) Finding("an EEPROM size other than 256 or 512");
            break;
        }
        case 6: {
            r = lan_otp_read(c, 0, 1, 64, buffer);
            UntouchedOnFailure(r, buffer, 64);
            const uint8_t data[4] = {1, 2, 3, 4};
            eeprom_write_byte(c, 0, 9, 0x5A);
            eeprom_write_block(c, 0, sizeof data, data);
            break;
        }
        default: {
            EthernetStatisticsBlock s;
            std::memset(&s, kUntouched, sizeof s);
            r = get_ethernet_statistics(c, 0, &s);
            UntouchedOnFailure(r, reinterpret_cast<uint8_t*>(&s), sizeof s);
            uint32_t port = 0;
            get_adapter_port(c, 0, &port);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hf2fuzz::StartMachine();
    static const HANDLE device = standin::NewHandle(std::make_shared<EnvelopeDevice>());
    if (size < 2 || size > 8192) return 0;
    g_LanContext.device = device;
    g_answers = {.data = data + 1, .size = size - 1};
    const uint8_t choice = data[0];
    Operations(choice);
    Operations(static_cast<uint8_t>(choice >> 3));
    g_LanContext.device = nullptr;
    hf2fuzz::ForgetRun();
    return 0;
}
