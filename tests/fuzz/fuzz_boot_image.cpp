// The boot image the driver reads from the controller's EEPROM or OTP at start, as any part could
// hold it: the station address, the PHY setting words, the LTM table's length and pointer (a word
// pointer from the start of the memory, pointing anywhere), in either OTP variant and either OTP
// image; then initialisation, a second of the adapter's life and the halt. The address the adapter
// takes is never a group address, and an initialisation that fails leaves nothing behind.
//
// Input: 1 byte of settings (EEPROM size, OTP variant, the address sources, LTM on, the
// signatures written), then the EEPROM's bytes and the OTP's, each run of bytes taken in turn
// until the input ends (the rest of each memory stays blank).
#include "ethernet/qen1200/windows/ndis6/device/ConfigMemory.h"
#include "tests/driver/HandlerRun.h"
#include "tests/fuzz/DriverFuzz.h"
#include "tests/fuzz/FuzzReach.h"

namespace {

constexpr size_t kEepromMax = 512, kOtpSize = 512;
constexpr uint32_t kEepromSizes[] = {0, 256, 512, 512};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 + kEepromMax + kOtpSize) return 0;
    driverfuzz::Input in{data, size};
    const uint8_t settings = in.Byte();
    sim::QenConfig c = drivertest::DefaultQen();
    c.eepromSize = kEepromSizes[settings & 3];
    c.revision = settings & 4 ? 0x22 : 0x23;  // windowed OTP below 0x23, indexed from it
    c.keywords["GetNodeAddrFromEep"] = sim::RegValue::Dword(settings >> 3 & 1);
    c.keywords["GetNodeAddrFromOtp"] = sim::RegValue::Dword(settings >> 4 & 1);
    c.keywords["LTMEnable"] = sim::RegValue::Dword(settings >> 5 & 1);

    sim::QenMemories memories;
    memories.eeprom.assign(c.eepromSize, 0xFF);
    memories.otp.assign(kOtpSize, 0);
    // The bytes alternate in runs between the memories, so that a short input reaches both.
    for (size_t at = 0; in.size > 0 && at < kOtpSize; at += 64) {
        const std::string e = in.Bytes(64), o = in.Bytes(64);
        if (at < memories.eeprom.size()) std::copy(e.begin(), e.end(), memories.eeprom.begin() + at);
        std::copy(o.begin(), o.end(), memories.otp.begin() + at);
    }
    // Signatures in place unless the settings say otherwise: most inputs then reach the image.
    if (!(settings & 0x40) && !memories.eeprom.empty()) memories.eeprom[0] = EEPROM_SIGNATURE;
    if (!(settings & 0x80)) memories.otp[0] = settings & 8 ? OTP_SIGNATURE_SECOND : OTP_SIGNATURE_FIRST;

    drivertest::HandlerRun run(c, 1, 0x0300, sim::kernel::Mode::Deterministic, std::move(memories));
    if (run.Initialize() == NDIS_STATUS_SUCCESS) {
        hf2fuzz::ReadBack();
        if (run.Adapter()->currentAddress[0] & 1) driverfuzz::Finding("a group address as the station's");
        run.Advance(1000);
        run.Halt();
    }
    driverfuzz::CheckClean(run);
    if (!wdkstandin::Host().wdfObjects.empty()) driverfuzz::Finding("framework objects left");
    return 0;
}
