// A bench names what it does not know: a misspelt section, field, fault call or action, or a model
// id that would put its memory outside the bench, is refused with the word, never passed over.
#include <gtest/gtest.h>

#include "tests/sim/BenchKit.h"
#include "tests/support/Checks.h"

using namespace hf2test;
using namespace benchkit;

namespace {

// One bench and what must come of it, a refusal or a clean load. Holding both in one table lets a
// good spelling stand beside its near misses: "ctl:04" loads, while "ctl:4" and "ctl:0A" are
// refused.
struct Word {
    const char* name;
    // The whole text of bench.json. Backslashes are escaped twice, once for C++ and once for JSON:
    // four in the source are two in the file and one in the value that is read.
    std::string json;
    std::string message;  // what the refusal says; empty: the bench loads
};
// Lets gtest name the row in a failure instead of dumping the bytes of the struct. It is found
// through the namespace of Word and must stay there.
void PrintTo(const Word& c, std::ostream* os) { *os << c.name; }

// The groups Fields, Calls and Ids all run through this fixture. gtest puts the group in front of
// the test name, so the name of a row has to be unique only within its own group.
class BenchWords : public ::testing::TestWithParam<Word> {};

// Each row gets its own folder and goes one of two ways, chosen by whether it carries a message.
// The rows that load matter as much as the others: they catch a reader that has become too strict
// and refuses words the machine does use.
TEST_P(BenchWords, UnknownWordsAreRefusedByName) {
    TempDir dir;
    WriteText(dir.File("bench.json"), GetParam().json);
    // Decided before the refusal is asked for, since a bench that loads has none to give. The
    // return keeps such a row away from the check at the end.
    if (GetParam().message.empty()) {
        sim::Machine m;
        // Only the loading is tested here, not the values that were read. Any exception counts as
        // a failure of this row and does not end the whole run.
        EXPECT_NO_THROW(sim::LoadBench(dir.path(), m));
        return;
    }
    // The expected text quotes the offending word itself: "WriteFle" must come back as "WriteFle"
    // is no call. A general complaint about the faults section would not do.
    BENCH_EXPECT_SAYS(Refusal(dir.path(), dir.File("bench.json")), GetParam().message);
}

// Makes a bench with a single fault rule. Fault("vsm:status", "zero") gives {"faults": [{"call":
// "vsm:status", "action": "zero"}]}. Without an action the field is left out altogether, not
// written as an empty text, so the rule loads with its default.
std::string Fault(const std::string& call, const std::string& action = "") {
    // Both arguments go in without escaping, so a caller must pass them ready for JSON, with each
    // backslash doubled. The parentheses around the choice are needed: + binds tighter than ?:,
    // and without them the text built so far would become the condition.
    return "{\"faults\": [{\"call\": \"" + call + "\"" + (action.empty() ? "" : ", \"action\": \"" + action + "\"") +
           "}]}";
}
// Wraps a root hub in the one controller that the usb section needs. The argument must be a
// complete JSON object with its own braces: Usb("{}") gives {"usb": {"controllers": [{"rootHub":
// {}}]}}. It is inserted unchanged, so a brace missing from it would make the bench invalid JSON
// and hide the field under test.
std::string Usb(const std::string& rootHub) { return "{\"usb\": {\"controllers\": [{\"rootHub\": " + rootHub + "}]}}"; }

// Each reader of an object refuses a field it does not read.
INSTANTIATE_TEST_SUITE_P(
    Fields, BenchWords,
    ::testing::Values(
        Word{"Section", "{\"fault\": []}", "section \"fault\" is unknown"},
        Word{"Host", "{\"host\": {\"admn\": false}}", "section \"host\": field \"admn\" is unknown"},
        Word{"Clock", "{\"clock\": {\"begin\": \"now\"}}", "section \"clock\": field \"begin\" is unknown"},
        Word{"Console", "{\"console\": {\"key\": \"y\"}}", "section \"console\": field \"key\" is unknown"},
        Word{"Press", "{\"console\": {\"presses\": [{\"keys\": \"y\"}]}}", "field \"keys\" is unknown"},
        Word{"Change", "{\"console\": {\"changes\": [{\"atMS\": 1}]}}", "field \"atMS\" is unknown"},
        Word{"RegistryEntry", "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"value\": {}}]}",
             "section \"registry\": field \"value\" is unknown"},
        Word{"RegistryValue",
             "{\"registry\": [{\"key\": \"HKLM\\\\K\", \"values\": {\"V\": {\"sz\": \"a\", \"dwrod\": 1}}}]}",
             "field \"dwrod\" is unknown"},
        Word{"Service", "{\"services\": {\"s\": {\"runing\": false}}}", "section \"services\": field \"runing\""},
        Word{"Tool", "{\"tools\": {\"sc.exe\": {\"exitcode\": 1}}}", "section \"tools\": field \"exitcode\""},
        Word{"Drivers", "{\"drivers\": {\"package\": []}}", "section \"drivers\": field \"package\" is unknown"},
        Word{"Fault", "{\"faults\": [{\"call\": \"ReadFile\", \"nht\": 2}]}",
             "section \"faults\": field \"nht\" is unknown"},
        Word{"Hub", "{\"hubs\": {\"h\": {\"chiptype\": 2}}}", "section \"hubs\": field \"chiptype\" is unknown"},
        Word{"Adapter", "{\"ethernet\": {\"e\": {\"eeprom_size\": 512}}}", "field \"eeprom_size\" is unknown"},
        Word{"Phy", "{\"ethernet\": {\"e\": {\"phy\": {\"id\": 1}}}}", "phy: field \"id\" is unknown"},
        Word{"Partner", "{\"ethernet\": {\"e\": {\"partner\": {\"speed\": 1}}}}", "partner: field \"speed\""},
        Word{"Units", "{\"ethernet\": {\"e\": {\"units\": {\"macstop\": 1}}}}", "units: field \"macstop\""},
        Word{"UsbSection", "{\"usb\": {\"controller\": []}}", "section \"usb\": field \"controller\" is unknown"},
        Word{"UsbNode", Usb("{\"devices\": [{\"port\": 1, \"vendor\": 1}]}"), "field \"vendor\" is unknown"},
        Word{"UsbRootHub", Usb("{\"device\": []}"), "field \"device\" is unknown"},
        Word{"UsbFunction", Usb("{\"devices\": [{\"port\": 1, \"functions\": [{\"modle\": \"e\"}]}]}"),
             "field \"modle\" is unknown"},
        Word{"EveryNodeField",
             Usb("{\"ports\": 4, \"devices\": [{\"port\": 1, \"class\": 9, \"ports\": 2, \"vid\": 1, \"pid\": 2, "
                 "\"bcdUSB\": 512, \"bcdDevice\": 1, \"subClass\": 0, \"protocol\": 1, \"instanceId\": \"USB\\\\H\", "
                 "\"description\": \"d\", \"driverKey\": \"k\", \"interfaces\": [], \"power\": 1, \"present\": true, "
                 "\"model\": \"\", \"failedPorts\": [2], \"superSpeed\": {\"port\": 2}, \"devices\": [{\"port\": 1, "
                 "\"functions\": [{\"openable\": true}]}]}]}"),
             ""}),
    hf2test::CaseName());

// The fault calls the machine makes load, each family with its own spelling; near misses do not.
INSTANTIATE_TEST_SUITE_P(
    Calls, BenchWords,
    ::testing::Values(
        Word{"WriteFile", Fault("WriteFile"), ""}, Word{"Misspelt", Fault("WriteFle"), "\"WriteFle\" is no call"},
        Word{"HubRequest", Fault("ctl:04"), ""}, Word{"HubRequestOfOneHub", Fault("ctl:61@qhb6398"), ""},
        Word{"HubRequestUpperCase", Fault("ctl:0A"), "\"ctl:0A\" is no call"},
        Word{"HubRequestOneDigit", Fault("ctl:4"), "\"ctl:4\" is no call"},
        Word{"HubCommand", Fault("vsm:cmd:0102@h"), ""}, Word{"HubCommandShort", Fault("vsm:cmd:12"), "is no call"},
        Word{"HubSpiOpcode", Fault("vsm:spi:9f"), ""}, Word{"HubStatus", Fault("vsm:status", "zero"), ""},
        Word{"AdapterRequest", Fault("qen:ctl:a1@eth0", "timeout"), ""},
        Word{"AdapterBusy", Fault("qen:busy:phy-soft-reset"), ""},
        Word{"AdapterUnit", Fault("qen:busy:phy"), "\"qen:busy:phy\" is no call"},
        Word{"NamedIoctl", Fault("IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX@USB\\\\ROOT_HUB30\\\\1"), ""},
        Word{"NumberedIoctl", Fault("0x00220003@\\\\\\\\.\\\\QEN1200"), ""},
        Word{"NumberedIoctlLowerCase", Fault("0x0022000a"), "is no call"},
        Word{"PathOfOneDevice", Fault("CreateFileA@USB\\\\VID_1D5C"), ""},
        Word{"AimedWithoutDevice", Fault("CreateFileA@"), "is no call"},
        Word{"CallNotAimable", Fault("WriteFile@x"), "\"WriteFile@x\" is no call"},
        Word{"AnyIoctlNotAimable", Fault("DeviceIoControl@x", "stall"), "is no call"},
        Word{"Function", Fault("GetProcAddress:IsWow64Process"), ""},
        Word{"FunctionUnnamed", Fault("GetProcAddress:"), "is no call"},
        Word{"Keyword", Fault("NdisReadConfiguration:*JumboPacket"), ""},
        Word{"PoolTag", Fault("NdisAllocateMemoryWithTagPriority:Adap"), ""},
        Word{"Attributes", Fault("NdisMSetMiniportAttributes:0x9E"), ""},
        Word{"AttributesLowerCase", Fault("NdisMSetMiniportAttributes:0x9e"), "is no call"},
        Word{"AnyAllocation", Fault("allocation"), ""}, Word{"HeldTransfer", Fault("usb:hold-out"), ""},
        Word{"ThrowInside", Fault("fopen", "throw"), ""}, Word{"Corrupt", Fault("ReadFile", "corrupt"), ""},
        Word{"Action", Fault("WriteFile", "explode"), "field \"action\": \"explode\" is no fault action"}),
    hf2test::CaseName());

// An id names the memory files beside bench.json: one that names a folder would write them elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Ids, BenchWords,
    ::testing::Values(Word{"AdapterAbove", "{\"ethernet\": {\"../../../outside_model\": {}}}",
                           "model id \"../../../outside_model\" names a folder"},
                      Word{"AdapterInFolder", "{\"ethernet\": {\"sub/e\": {}}}", "model id \"sub/e\" names a folder"},
                      Word{"HubBackslash", "{\"hubs\": {\"a\\\\b\": {}}}", "model id \"a\\b\" names a folder"},
                      Word{"HubDots", "{\"hubs\": {\"..\": {}}}", "model id \"..\" names a folder"},
                      Word{"PlainId", "{\"hubs\": {\"qhb-6398.a\": {}}, \"ethernet\": {\"eth_0\": {}}}", ""}),
    hf2test::CaseName());

}  // namespace
