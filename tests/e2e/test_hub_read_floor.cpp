// One faulted answer at a read that decides what a hub command burns, or where, as a user meets it:
// a short I/O-control answer leaves the hub list incomplete; a failed read is never a value (no
// other family, no "not detected" that lets the write go on); a corrupted read is taken twice and
// stops the run before its next write. A run that ends 0 leaves every memory as a fault-free run
// does; one that fails leaves every memory as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/win32/win32.h"
#include "tests/e2e/BenchCalls.h"
#include "tests/e2e/HubCommandBench.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace readfloor {

const std::string kDisagreed = "The hub did not read the same twice: nothing was programmed\n";
const char* const kModels[] = {"qhb6398", "qhb3198", "qhb3391", "qhb3298", "qhb6396"};

// Every hub memory of the bench (OTP and SPI flash), by file name.
std::map<std::string, Bytes> Memories(const HubCommandBench& b, const std::vector<std::string>& more = {}) {
    std::map<std::string, Bytes> m;
    std::vector<std::string> models(std::begin(kModels), std::end(kModels));
    models.insert(models.end(), more.begin(), more.end());
    for (const auto& model : models)
        for (const char* kind : {".otp.bin", ".spi.bin"}) m[model + kind] = b.Memory(model + kind);
    return m;
}

nlohmann::json Rule(const std::string& call, int nth, const std::string& action, int error = 31, int shortBy = -1) {
    nlohmann::json r = {{"call", call}, {"nth", nth}, {"error", error}};
    if (!action.empty()) r["action"] = action;
    if (shortBy >= 0) r["short"] = shortBy;
    return r;
}

// ---- Fault 1: a short answer of a root hub's node information ---------------------------------

// A second QHB6398 (qhb6398b, memories of its own) on port 2 of the first controller's root hub,
// listed before every hub of the second controller.
class TwoControllerBench : public HubCommandBench {
public:
    TwoControllerBench() {
        nlohmann::json& first = json["usb"]["controllers"][0];
        first["openable"] = true;
        first["rootHub"]["devices"] = nlohmann::json::array();
        AddCopyOn(first["rootHub"], "qhb6398", "qhb6398b", 2, true);
        AddBytes("v.cfg", VidBlock(0x1234));
    }
};

TEST(E2eReadFloor, ShortNodeInformationLeavesTheHubListIncomplete) {
    TwoControllerBench b;
    const auto before = Memories(b, {"qhb6398b"});
    auto clean = b.Run({"/l"});
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    ASSERT_TRUE(Contains(clean.out, "(Index:0 ,VID:1d5c,PID:6398)")) << clean.out;
    const std::string incomplete = "Hub list is incomplete: a USB hub could not be read, error 0x0004\n";
    // The first root hub's node information, answered with 0 bytes, all but one, half, or one
    // byte short.
    for (int shortBy : {0, 1, 4, static_cast<int>(sizeof(USB_NODE_INFORMATION)) - 1}) {
        SCOPED_TRACE("node information answered with " + std::to_string(shortBy) + " bytes");
        b.json["faults"] = nlohmann::json::array({Rule("IOCTL_USB_GET_NODE_INFORMATION", 1, "", 0, shortBy)});
        auto l = b.Run({"/l"});
        EXPECT_EQ(l.exitCode, 4) << l.out;
        EXPECT_TRUE(l.out.ends_with(incomplete)) << l.out;
        for (const char* id : {"0", "1"}) {
            auto r = b.Run({"/p", "v.cfg", "/id", id});
            EXPECT_EQ(r.exitCode, 4) << r.out;
            EXPECT_TRUE(r.out.ends_with(incomplete)) << r.out;
            EXPECT_EQ(Memories(b, {"qhb6398b"}), before);
        }
    }
}

// The hub the index names comes from a walk read as the open reads: qhb6398b's port on the first
// root hub answered once as empty (the hub off the bus for a moment), its vendor ID garbled (a hub
// of another maker sorts last), or the root hub's port count garbled (its port 2 is never asked).
struct WalkCase {
    const char* name;
    const char* request;  // the first I/O control whose transcript line holds this
    nlohmann::json fault;
    bool disagrees;  // two answers that differ, not a failed one
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
const WalkCase kWalkCases[] = {
    {.name = "PortOfTheHubLeftTheBus",
     .request = "in=0200000080060001",
     .fault = {{"action", "leave-bus"}},
     .disagrees = false},
    {.name = "VendorIdGarbled",
     .request = "in=0200000080060001",
     .fault = {{"action", "corrupt"}, {"error", 0}, {"at", 20}, {"xor", 1}},
     .disagrees = true},
    {.name = "PortCountGarbled",
     .request = "IOCTL_USB_GET_NODE_INFORMATION",
     .fault = {{"action", "corrupt"}, {"error", 0}, {"at", 6}, {"value", 1}},
     .disagrees = true},
};

class WalkAnswerFaulted : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkAnswerFaulted, AnIndexWriteBurnsNoOtherHub) {
    const WalkCase& c = GetParam();
    TwoControllerBench b;
    b.Run({"/l"});
    const auto before = Memories(b, {"qhb6398b"});
    const std::vector<std::string> write = {"/p", "v.cfg", "/id", "0"};
    auto clean = b.Run(write);
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    ASSERT_NE(b.Otp("qhb6398b"), before.at("qhb6398b.otp.bin"));
    const int nth = NthIoctl(b.Transcript(), c.request);
    ASSERT_GT(nth, 0);
    // Blank again (a memory never written has no file).
    std::filesystem::remove(b.File("bench/qhb6398b.otp.bin"));
    ASSERT_TRUE(before.at("qhb6398b.otp.bin").empty());
    nlohmann::json fault = c.fault;
    fault["call"] = "DeviceIoControl";
    fault["nth"] = nth;
    b.json["faults"] = nlohmann::json::array({fault});
    auto r = b.Run(write);
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_TRUE(r.out.ends_with("Hub list is incomplete: a USB hub could not be read, error 0x0004\n")) << r.out;
    EXPECT_EQ(Contains(r.out, kDisagreed), c.disagrees) << r.out;
    EXPECT_EQ(Memories(b, {"qhb6398b"}), before);
}

INSTANTIATE_TEST_SUITE_P(E2eReadFloor, WalkAnswerFaulted, ::testing::ValuesIn(kWalkCases), hf2test::CaseName());

// ---- Faults 2-5: one faulted read under a programming ------------------------------------------

struct ReadCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(HubCommandBench&)> setUp;  // inputs and bench changes
    std::vector<nlohmann::json> faults;           // one at a time
    bool cleanSucceeds;                           // whether the fault-free run ends 0
    bool mustFail;                                // whether each faulted run must end with a failure
    const char* mustSay;                          // a line each faulted run must show, or nullptr
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Firmware whose last bytes hold the boot tag.
Bytes TaggedFirmware() {
    Bytes fw(0x10000);
    for (size_t i = 0; i < fw.size(); ++i) fw[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    std::copy_n("2DFU", 4, fw.begin() + 0xFFFA);
    return fw;
}

// A block of the filter road's other format: "CFGB", the count, entries of kind and 11-bit length.
Bytes OtherFormat() { return {'C', 'F', 'G', 'B', 1, 0x01, 0x00, 0x05, 0x34, 0x12}; }

void DefaultBlockAndPorts(HubCommandBench& b) {
    std::filesystem::create_directories(b.File("bin/DefaultBin"));
    b.AddBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", {0x80, 0x41, 0x75, 0x01, 0x00, 0xFF});
    b.AddFile("bin/ports.json", "{\n\"numberofports\" : \"8\"\n}\n");
}

std::vector<nlohmann::json> EachKind(const std::string& call, std::initializer_list<int> nths) {
    std::vector<nlohmann::json> out;
    for (int n : nths) {
        out.push_back(Rule(call, n, "stall"));
        out.push_back(Rule(call, n, ""));
        out.push_back(Rule(call, n, "", 0));
        out.push_back(Rule(call, n, "", 0, 0));
    }
    return out;
}

std::vector<nlohmann::json> Corrupted(const std::string& call, std::initializer_list<int> nths) {
    std::vector<nlohmann::json> out;
    for (int n : nths) out.push_back(Rule(call, n, "corrupt", 0));
    return out;
}

// The transfer with one bit flipped at its first, middle and last byte.
std::vector<nlohmann::json> BitFlipped(const std::string& call, int nth) {
    std::vector<nlohmann::json> out;
    for (const char* at : {"first", "middle", "last"}) {
        nlohmann::json r = Rule(call, nth, "corrupt", 0);
        r["at"] = at;
        r["xor"] = 1;
        out.push_back(r);
    }
    return out;
}

class OneFaultedRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OneFaultedRead, BurnsWhatAFaultFreeRunBurnsOrNothing) {
    const ReadCase& c = GetParam();
    HubCommandBench b;
    b.AddBytes("v.cfg", VidBlock(0x1234));
    if (c.setUp) c.setUp(b);
    // The memories before, as a first run leaves the bench files.
    b.Run({"/l"});
    const auto before = Memories(b);
    auto clean = b.Run(c.args);
    ASSERT_EQ(clean.exitCode == 0, c.cleanSucceeds) << clean.out;
    const auto expected = Memories(b);
    for (const auto& fault : c.faults) {
        SCOPED_TRACE(fault.dump());
        for (const auto& [name, bytes] : before) {
            // A memory never written has no file, and gets none.
            if (bytes.empty()) {
                std::filesystem::remove(b.File("bench/" + name));
            } else {
                b.AddBytes("../bench/" + name, bytes);
            }
        }
        b.json["faults"] = nlohmann::json::array({fault});
        auto r = b.Run(c.args);
        if (r.exitCode == 0) {
            EXPECT_FALSE(c.mustFail) << r.out;
            EXPECT_EQ(Memories(b), expected) << r.out;
        } else {
            EXPECT_EQ(Memories(b), before) << r.out;
        }
        if (c.mustSay) {
            EXPECT_TRUE(Contains(r.out, c.mustSay)) << r.out;
        }
        b.json.erase("faults");
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, OneFaultedRead,
    ::testing::Values(
        // Fault 2: the family register 0x3150 of the QHB3391 (filter transfers 3-8: the block, its
        // read-back, the command word, two status words, the RAM): a failed read is no "not a
        // QHB3391", and the hub never goes down the WinUSB road with a block of the format it does
        // not take.
        ReadCase{.name = "FamilyRegisterOfQhb3391Cfg",
                 .args = {"/p", "v.cfg", "/id", "2", "/iv"},
                 .setUp = nullptr,
                 .faults = EachKind("vsm:ioctl@qhb3391", {3, 4, 5, 6, 8}),
                 .cleanSucceeds = false,
                 .mustFail = true,
                 .mustSay = nullptr},
        ReadCase{.name = "FamilyRegisterOfQhb3391Json",
                 .args = {"/p", "w.json", "/id", "2", "/iv"},
                 .setUp = [](HubCommandBench& b) { b.AddFile("bin/w.json", "{\n\"vid\" : \"0x1234\"\n}\n"); },
                 .faults = EachKind("vsm:ioctl@qhb3391", {3, 4, 5, 6, 8}),
                 .cleanSucceeds = false,
                 .mustFail = true,
                 .mustSay = nullptr},
        // The block of the family register's read garbled on its way (filter transfer 3): its
        // direction bit flipped makes it a write of the register, which must never run.
        ReadCase{.name = "FamilyRegisterBlockOfQhb3391Garbled",
                 .args = {"/p", "v.cfg", "/id", "2", "/iv"},
                 .setUp = nullptr,
                 .faults = BitFlipped("vsm:ioctl@qhb3391", 3),
                 .cleanSucceeds = false,
                 .mustFail = true,
                 .mustSay = nullptr},
        // Fault 3: the code bank of a QHB3391 that runs from its flash (filter transfer 8): a
        // failed read leaves where the block goes unknown, and nothing is burnt into the OTP.
        ReadCase{.name = "CodeBankOfQhb3391RunningFromFlash",
                 .args = {"/p", "vo.cfg", "/id", "2", "/iv"},
                 .setUp =
                     [](HubCommandBench& b) {
                         b.AddBytes("fw.bin", TaggedFirmware());
                         b.AddBytes("vo.cfg", OtherFormat());
                         b.Run({"/pspi", "fw.bin", "/id", "2", "/iv"});
                     },
                 // 9: the family register's second exchange; 15 to 26 the code bank's two exchanges
                 // (block, its read-back, command, two status polls, RAM). A run that goes on
                 // leaves the OTP blank and merges into the flash.
                 .faults = {Rule("vsm:ioctl@qhb3391", 9, "leave-bus"), Rule("vsm:ioctl@qhb3391", 9, ""),
                            Rule("vsm:ioctl@qhb3391", 9, "", 0), Rule("vsm:ioctl@qhb3391", 9, "", 0, 0),
                            Rule("vsm:ioctl@qhb3391", 15, "leave-bus"), Rule("vsm:ioctl@qhb3391", 20, "leave-bus"),
                            Rule("vsm:ioctl@qhb3391", 20, "", 0), Rule("vsm:ioctl@qhb3391", 26, "", 0, 0)},
                 .cleanSucceeds = true,
                 .mustFail = false,
                 .mustSay =  // a failed read on a hub still there is asked again, whole, and may go on
                 nullptr},
        // Fault 4: the QHB31XX part name (XDATA 0x4121, the second XDATA read) decides the
        // records of the block: a corrupted read is taken twice and stops the run.
        ReadCase{.name = "PartNameOfQhb31xx",
                 .args = {"/p", "ports.json", "/id", "1"},
                 .setUp = DefaultBlockAndPorts,
                 .faults = Corrupted("ctl:04@qhb3198", {1, 2, 3, 4}),
                 .cleanSucceeds = true,
                 .mustFail = true,
                 .mustSay = kDisagreed.c_str()},
        // Fault 5: a register read before a widget's bit edit (XDATA 0x3C00 of the USB 3 port
        // mapping).
        ReadCase{.name = "RegisterBeforeABitEdit",
                 .args = {"/p", "wf.json", "/id", "1"},
                 .setUp = [](HubCommandBench& b) { b.AddFile("bin/wf.json", "{\n\"usb3nrdeviceport2\" : \"1\"\n}\n"); },
                 .faults = Corrupted("ctl:04@qhb3198", {2, 3, 4, 5, 6}),
                 .cleanSucceeds = true,
                 .mustFail = true,
                 .mustSay = kDisagreed.c_str()}),
    hf2test::CaseName());

}  // namespace readfloor
