// Every hub command that writes permanent memory, faulted once at each call of its fault-free run
// that reaches a device (a transfer of either road, and on the two-controller benches every I/O
// control and open) and at each file read, in each way of the whole fault model (see
// WholeModelAt), on a blank area and on one that already holds a block; inputs the fault-free run
// refuses too. A success leaves every memory as the fault-free run does, byte for byte; a failure
// leaves each as it was or with whole new blocks (OTP) or without the boot tag (flash); no other
// hub changes; no serial number goes to two hubs.
// The sample: every point, except where a kind of transfer repeats by the hundred (status polls,
// page programs, read chunks): there of each shape (request, length, first byte sent) the first
// keep / 2, the last keep / 4 and keep / 4 spread evenly between, keep as each command says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/HubCommandBench.h"
#include "tests/faultsweep/HubWriteSweep.h"
#include "tests/support/Checks.h"

using namespace hf2test;

namespace {

// Firmware of this length, tagged when it reaches the tag; seed makes an older image.
Bytes Firmware(size_t length, uint32_t seed) {
    Bytes fw(length);
    for (auto& b : fw) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    if (length >= kBootTagAt + 4) std::copy_n("2DFU", 4, fw.begin() + kBootTagAt);
    return fw;
}

constexpr size_t kFirmwareSize = 0x10000;

void WriteBytes(const std::string& name, const Bytes& b) { WriteText(name, std::string(b.begin(), b.end())); }

// A block of the filter road's other format: "CFGB", the count, entries of kind and 11-bit length.
Bytes OtherFormat(uint8_t a, uint8_t b) { return {'C', 'F', 'G', 'B', 1, 0x01, 0x00, 0x05, a, b}; }

const Bytes kDefaultBlock = {0x80, 0x41, 0x75, 0x01, 0x00, 0xFF};

// The inputs of every command: the new configuration, the old one the held runs start from
// (the vendor ID the hubs have already), both also in the other format, a ".json" and two
// firmware images.
void Inputs() {
    WriteBytes("v.cfg", VidBlock(0x1234));
    WriteBytes("pre.cfg", VidBlock(0x1D5C));
    WriteBytes("vo.cfg", OtherFormat(0x34, 0x12));
    WriteBytes("preo.cfg", OtherFormat(0x5C, 0x1D));
    WriteText("w.json", "{\n\"product\" : \"Sweep Hub\",\n\"vid\" : \"0x1234\"\n}\n");
    WriteBytes("fw.bin", Firmware(kFirmwareSize, 0x2545F491));
    WriteBytes("old.bin", Firmware(kFirmwareSize, 0x9E3779B9));
    // The QHB31XX SuperSpeed-disable default block, put in front of a block whose port counts
    // differ unless the area holds it already.
    std::filesystem::create_directory("DefaultBin");
    WriteBytes("DefaultBin/QHB31X8_SSDisable_V1.06.bin", kDefaultBlock);
    WriteBytes("default.cfg", kDefaultBlock);
    WriteText("ports.json", "{\n\"numberofports\" : \"8\"\n}\n");
}

void PipeConsole(nlohmann::json& j) {
    j["console"]["mode"] = "pipe";
    j["console"]["keysFromStdin"] = false;
}

// Two QHB6390 hubs of their own memories, one after the other at the batch's prompt, the last
// taken away: the line ends with no hub ("Zero Hubs found", 18).
void Line(nlohmann::json& j) {
    HubCommandBench b;
    b.json = j;
    b.MakeLine({"hub_a", "hub_b"}, true);
    j = b.json;
    PipeConsole(j);
}

// A second QHB6398, qhb6398b, on a host controller of its own, listed first, on its root port 2:
// index 0 of a whole listing (qhb6398 is 1), and its port chain 1-2 is the other hub's once the
// first controller is missed.
void TwoControllers(nlohmann::json& j) {
    PipeConsole(j);
    auto& first = j["usb"]["controllers"][0];
    first["openable"] = true;
    j["hubs"]["qhb6398b"] = j["hubs"]["qhb6398"];
    nlohmann::json node;
    for (const auto& d : j["usb"]["controllers"][1]["rootHub"]["devices"])
        if (d.value("model", "") == "qhb6398") node = d;
    node["port"] = 2;
    node["model"] = "qhb6398b";
    node["instanceId"] = HubCommandBench::InstanceId("qhb6398b");
    for (auto& child : node["devices"]) {
        child["model"] = "qhb6398b";
        child.erase("driverKey");
        if (child.contains("functions"))
            for (auto& f : child["functions"]) f["model"] = "qhb6398b";
    }
    first["rootHub"]["devices"] = nlohmann::json::array({node});
}

// One hub of the default bench by its index there; each command's parts keep a case near 15 s
// under the sanitizers.
// A hub of the filter road is reached with its class filter driver installed ("/iv").
// Parts of its ".cfg", ".json" and serial commands, and the points kept of each shape of the last two.
struct Family {
    const char* name;
    const char* model;
    const char* index;
    bool filter;
    size_t parts[3];
    size_t keep;
};
const Family kFamilies[] = {
    {.name = "Qhb6398", .model = "qhb6398", .index = "0", .filter = false, .parts = {3, 3, 3}, .keep = 0},
    {.name = "Qhb3198", .model = "qhb3198", .index = "1", .filter = false, .parts = {4, 5, 5}, .keep = 0},
    {.name = "Qhb3391Filter", .model = "qhb3391", .index = "2", .filter = true, .parts = {6, 0, 0}, .keep = 0},
    {.name = "Qhb3298Filter", .model = "qhb3298", .index = "3", .filter = true, .parts = {6, 6, 6}, .keep = 12},
    {.name = "Qhb6396", .model = "qhb6396", .index = "4", .filter = false, .parts = {3, 3, 3}, .keep = 0}};

struct SweepCase {
    std::string name;
    WriteCommand command;
    bool held;
    size_t part;
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::vector<SweepCase> Cases() {
    std::vector<WriteCommand> commands;
    for (const Family& f : kFamilies) {
        const std::string m = f.model, id = f.index, n = f.name;
        auto with = [&](std::vector<std::string> args, size_t parts, size_t keep = 0) {
            if (f.filter) args.push_back("/iv");
            return WriteCommand{.name = n,
                                .args = args,
                                .targets = {m},
                                .bench = PipeConsole,
                                .files = Inputs,
                                .pre = {},
                                .walk = false,
                                .batch = false,
                                .serials = {},
                                .parts = parts,
                                .keep = keep};
        };
        // The QHB3391 takes the other format only, and neither a ".json" nor a serial number.
        const bool other = m == "qhb3391";
        WriteCommand cfg = with({"/p", other ? "vo.cfg" : "v.cfg", "/id", id}, f.parts[0], f.keep);
        cfg.name += "Cfg";
        cfg.pre = with({"/p", other ? "preo.cfg" : "pre.cfg", "/id", id}, 1).args;
        commands.push_back(cfg);
        if (other) continue;
        WriteCommand json = with({"/p", "w.json", "/id", id}, f.parts[1], f.keep);
        json.name += "Json";
        json.pre = cfg.pre;
        commands.push_back(json);
        WriteCommand serial = with({"/p", "v.cfg", "/pser", "SN6", "/id", id}, f.parts[2], f.keep);
        serial.name += "Serial";
        serial.pre = cfg.pre;
        commands.push_back(serial);
    }
    auto command = [&](std::string name, std::vector<std::string> args, std::string target, JsonPatch bench,
                       std::vector<std::string> pre, size_t parts) {
        commands.push_back({.name = name,
                            .args = args,
                            .targets = {target},
                            .bench = bench,
                            .files = Inputs,
                            .pre = pre,
                            .walk = false,
                            .batch = false,
                            .serials = {},
                            .parts = parts});
        return &commands.back();
    };
    // A line of two hubs: every point of both is faulted, the second hub's among them (its open,
    // its reads and its burn after the first hub took its serial).
    WriteCommand* c =
        command("BatchSerials",
                {"/bp", "v.cfg", "/pser", "/alpha_prefix", "SN", "/start_val", "5", "/inc_val", "2", "/max_val", "99"},
                "hub_a", Line, {"/bp", "pre.cfg"}, 12);
    c->targets = {"hub_a", "hub_b"};
    c->batch = true;
    for (int v = 5; v <= 15; v += 2) c->serials.push_back("SN" + std::to_string(v));
    c->cleanCode = 18;
    // Status polls, page programs and read chunks repeat by the thousand: eight of each kind.
    command("SpiFirmware", {"/pspi", "fw.bin", "/id", "0"}, "qhb6398", PipeConsole, {"/pspi", "old.bin", "/id", "0"},
            12)
        ->keep = 8;
    command("SpiFirmwareMerged", {"/pspi", "fw.bin", "/p", "v.cfg", "/id", "0"}, "qhb6398", PipeConsole,
            {"/pspi", "old.bin", "/p", "pre.cfg", "/id", "0"}, 12)
        ->keep = 6;
    // Two host controllers: every I/O control and open of the walk is a point too; of each
    // request of the walk (the per-port ones repeat by the dozen) twelve.
    for (auto [name, args, pre] :
         {std::tuple<const char*, std::vector<std::string>, std::vector<std::string>>{
              "TwoControllersIndex", {"/p", "v.cfg", "/id", "0"}, {"/p", "pre.cfg", "/id", "0"}},
          {"TwoControllersDevicePath",
           {"/p", "v.cfg", "/devpath", "1D5C/6398/1-2"},
           {"/p", "pre.cfg", "/devpath", "1D5C/6398/1-2"}}}) {
        c = command(name, args, "qhb6398b", TwoControllers, pre, 6);
        c->walk = true;
        c->keep = 12;
    }
    // Index 1 of the two controllers is qhb6398: a walk that misses the first controller's hub
    // would give it to qhb3198. The walk's points only (the hub's own are TwoControllersIndex's),
    // on a blank area.
    c = command("TwoControllersIndex1", {"/p", "v.cfg", "/id", "1"}, "qhb6398", TwoControllers, {}, 3);
    c->walk = true;
    c->keep = 12;
    c->only = [](const FaultPoint& p) { return p.kind == PointKind::Ioctl || p.kind == PointKind::Open; };
    // The QHB3391 of the filter road: its firmware into the flash over the filter, and then the
    // block of the other format, which the hub running from that flash takes at flash 0xF01E.
    // Each filter transfer of the flash road repeats by the thousand: two of each shape.
    command("Qhb3391SpiFirmware", {"/pspi", "fw.bin", "/id", "2", "/iv"}, "qhb3391", PipeConsole,
            {"/pspi", "old.bin", "/id", "2", "/iv"}, 6)
        ->keep = 2;
    c = command("Qhb3391MergeAt0xF01E", {"/p", "vo.cfg", "/id", "2", "/iv"}, "qhb3391", PipeConsole,
                {"/pspi", "fw.bin", "/id", "2", "/iv"}, 16);
    c->keep = 8;
    c->blank = false;
    c->boot = true;
    // Inputs the fault-free run refuses: a ".cfg" of the format the QHB3391 does not take, and a
    // ".json" ("Invalid Configuration block", 255, nothing written); no fault may make them burn.
    for (const char* input : {"v.cfg", "w.json"}) {
        c = command(std::string("Qhb3391Refuses") + (input[0] == 'v' ? "Cfg" : "Json"),
                    {"/p", input, "/id", "2", "/iv"}, "qhb3391", PipeConsole, {"/p", "preo.cfg", "/id", "2", "/iv"}, 4);
        c->refused = true;
        c->cleanCode = 255;
    }
    // The QHB31XX port counts differ: the default block goes in front of the block, unless the
    // area holds it (the held runs).
    command("Qhb3198DefaultBlock", {"/p", "ports.json", "/id", "1"}, "qhb3198", PipeConsole,
            {"/p", "default.cfg", "/id", "1"}, 5);
    // Programmed, then verified against the hub.
    // Programmed, then verified against the hub: on a blank area (the held one is Qhb6398Cfg's).
    command("Qhb6398ProgramAndVerify", {"/p", "v.cfg", "/id", "0", "/cv", "vid:1234"}, "qhb6398", PipeConsole, {}, 3);
    std::vector<SweepCase> out;
    for (const WriteCommand& c : commands)
        for (const bool held : {false, true})
            if (held ? !c.pre.empty() : c.blank)
                for (size_t p = 0; p < c.parts; ++p)
                    out.push_back({.name = c.name + (held ? "Held" : "Blank") + "Part" + std::to_string(p),
                                   .command = c,
                                   .held = held,
                                   .part = p});
    return out;
}

class HubWriteSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(HubWriteSweep, MemoriesAsTheFaultFreeRunOrAsTheyWere) {
    const SweepCase& c = GetParam();
    SweepWriteCommand(c.command, c.held, c.part);
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, HubWriteSweep, ::testing::ValuesIn(Cases()), hf2test::CaseName());

}  // namespace
