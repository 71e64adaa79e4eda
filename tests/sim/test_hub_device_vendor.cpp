// The hub controller's vendor requests (WinUSB road) against the hub model.
#include "sim/hub/DeviceTranscript.h"
#include "tests/sim/HubDeviceKit.h"
#include "tests/support/Checks.h"

using namespace hubkit;

namespace {

// A flash image the hub boots from: "2DFU" at 0xFFFA.
Bytes TaggedImage(size_t size) {
    // Everything from 0x20000 up stays 0xFF, the erased state of flash. The tag is written last
    // because the pattern loop would overwrite it, and size must exceed 0xFFFD for the four tag
    // bytes to fit.
    Bytes img(size, 0xFF);
    // Neighbouring bytes differ by 7, so a read that is off by one shows up: 0x0100 holds 0x00,
    // 0x0101 holds 0x07 and 0xEFFF holds 0xF9.
    for (size_t i = 0; i < 0x20000 && i < size; ++i) img[i] = uint8_t(i * 7);
    img[0xFFFA] = '2';
    img[0xFFFB] = 'D';
    img[0xFFFC] = 'F';
    img[0xFFFD] = 'U';
    return img;
}

// One control request and its expected outcome. The length serves both as the length announced in
// the setup packet and as the size of the data buffer, so a row cannot make the two disagree;
// ShorterDataStageThanAnnouncedStalls does that by hand.
struct RequestCase {
    const char* name;
    uint8_t chip;
    // The type byte follows USB: 0x41 is a vendor request towards the device, 0xC1 a vendor
    // request towards the host, and 0xA1 is of the class kind, which the hub must refuse.
    uint8_t type, request;
    uint16_t value;
    size_t length;
    sim::Answer answer;
    size_t transferred;
};
// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class Requests : public HubFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, AnswerAsTheControllerDoes) {
    const RequestCase& c = GetParam();
    // Every case gets a new hub without a flash image, so no memory space, bridge or pass-through
    // state carries over from another row.
    Make(Config(c.chip));
    Bytes data(c.length, 0x01);
    // The count starts at a value that no row expects, which proves that VendorRequest sets it in
    // every case, to 0 on a stall as well.
    size_t n = 99;
    const auto reply = hub->VendorRequest(Setup(c.type, c.request, c.value, 0, c.length), data, n);
    EXPECT_EQ(reply.answer, c.answer);
    EXPECT_EQ(n, c.transferred);
}

using A = sim::Answer;
// The OTP rows probe the edges. On chip 2, 1024 + 1024 ends exactly at 2048 and passes, while 2000
// + 100 = 2100 and 2047 + 2 = 2049 run past it and stall. On chip 5, offset 8191 still reads, but
// a chunk of 1025 bytes stalls even at offset 0. An XDATA read of two bytes from 0xFFFF would need
// address 0x10000. A stalled row moves no bytes at all, not even the part that would fit. The SPI
// and bridge rows stall because nothing switched those modes on first.
INSTANTIATE_TEST_SUITE_P(Hub, Requests,
                         ::testing::Values(RequestCase{.name = "SpaceSelectionOnChip2Stalls",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x0A,
                                                       .value = 2,
                                                       .length = 0,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "SpaceSelectionOnChip4",
                                                       .chip = 4,
                                                       .type = 0x41,
                                                       .request = 0x0A,
                                                       .value = 2,
                                                       .length = 0,
                                                       .answer = A::Ok,
                                                       .transferred = 0},
                                           RequestCase{.name = "UnknownSpace",
                                                       .chip = 4,
                                                       .type = 0x41,
                                                       .request = 0x0A,
                                                       .value = 1,
                                                       .length = 0,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "OtpReadPastTheArea",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x01,
                                                       .value = 2000,
                                                       .length = 100,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "OtpReadSecondChunk",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x01,
                                                       .value = 1024,
                                                       .length = 1024,
                                                       .answer = A::Ok,
                                                       .transferred = 1024},
                                           RequestCase{.name = "OtpReadLastByteOf8K",
                                                       .chip = 5,
                                                       .type = 0xC1,
                                                       .request = 0x01,
                                                       .value = 8191,
                                                       .length = 1,
                                                       .answer = A::Ok,
                                                       .transferred = 1},
                                           RequestCase{.name = "OtpChunkAbove1024",
                                                       .chip = 5,
                                                       .type = 0xC1,
                                                       .request = 0x01,
                                                       .value = 0,
                                                       .length = 1025,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "OtpWritePastTheArea",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x00,
                                                       .value = 2047,
                                                       .length = 2,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "OtpOnChipWithoutArea",
                                                       .chip = 7,
                                                       .type = 0xC1,
                                                       .request = 0x01,
                                                       .value = 0,
                                                       .length = 1,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "HubInformation",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x09,
                                                       .value = 0,
                                                       .length = 6,
                                                       .answer = A::Ok,
                                                       .transferred = 6},
                                           RequestCase{.name = "XdataPastTheEnd",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x04,
                                                       .value = 0xFFFF,
                                                       .length = 2,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "SpiTransactionOutsidePassThrough",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x61,
                                                       .value = 4,
                                                       .length = 1,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "UnknownRequest",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x55,
                                                       .value = 0,
                                                       .length = 1,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "UnknownOutRequest",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x06,
                                                       .value = 0,
                                                       .length = 0,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "WrongDirection",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x03,
                                                       .value = 0x3000,
                                                       .length = 1,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "NotAVendorRequest",
                                                       .chip = 2,
                                                       .type = 0xA1,
                                                       .request = 0x04,
                                                       .value = 0x3000,
                                                       .length = 1,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "BridgeReadWhileOff",
                                                       .chip = 2,
                                                       .type = 0xC1,
                                                       .request = 0x72,
                                                       .value = 0x0751,
                                                       .length = 4,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "Request8",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x08,
                                                       .value = 5,
                                                       .length = 0,
                                                       .answer = A::Ok,
                                                       .transferred = 0},
                                           RequestCase{.name = "Request40",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x40,
                                                       .value = 0,
                                                       .length = 6,
                                                       .answer = A::Ok,
                                                       .transferred = 6},
                                           RequestCase{.name = "CodeWhereNoneWasLoaded",
                                                       .chip = 2,
                                                       .type = 0x41,
                                                       .request = 0x05,
                                                       .value = 0x8000,
                                                       .length = 0,
                                                       .answer = A::Stall,
                                                       .transferred = 0},
                                           RequestCase{.name = "OtpAccessSetUp",
                                                       .chip = 4,
                                                       .type = 0x41,
                                                       .request = 0x05,
                                                       .value = 0x8DFA,
                                                       .length = 0,
                                                       .answer = A::Ok,
                                                       .transferred = 0},
                                           RequestCase{.name = "SignatureWord",
                                                       .chip = 4,
                                                       .type = 0x41,
                                                       .request = 0x63,
                                                       .value = 0,
                                                       .length = 4,
                                                       .answer = A::Ok,
                                                       .transferred = 4}),
                         hf2test::CaseName());

// A request leaves exactly one transcript line, whether it succeeds or stalls. The setup bytes
// appear in wire order, so the value 0x3000 reads as 00 30 and the length 2 as 02 00.
TEST_F(HubFixture, XdataRoundTripAndTranscriptLines) {
    Make(Config(2));
    EXPECT_TRUE(XWrite(0x3000, {0x12, 0x34}));
    EXPECT_EQ(XRead(0x3000, 2), (Bytes{0x12, 0x34}));
    // This has to be an ASSERT, as the next lines index the vector and would read past its end if
    // a line were absent.
    ASSERT_EQ(transcript.lines.size(), 2u);
    EXPECT_EQ(transcript.lines[0], "ctl hubT 41 03 00 30 00 00 02 00 | 12 34 -> ok 2");
    EXPECT_EQ(transcript.lines[1], "ctl hubT C1 04 00 30 00 00 02 00 | 12 34 -> ok 2");
    // Without a data stage the line has no bar and no data part, and a stall shows no byte count.
    Out(0x06, 0);
    EXPECT_EQ(transcript.lines.back(), "ctl hubT 41 06 00 00 00 00 00 00 -> stall");
}

// The firmware number goes out low byte first: 275 is 0x0113 and reads as 13 01. The configuration
// format follows as the third byte, and the flags are the last of the six.
TEST_F(HubFixture, HubInformationCarriesTheLiveSpiBootBit) {
    auto c = Config(4);
    c.info.firmware = 275;
    c.info.configFormat = 1;
    c.info.flags = 0x80;
    Make(c);
    EXPECT_EQ(In(0x09, 0, 6).data, (Bytes{0x13, 0x01, 0x01, 0x04, 0x03, 0x80}));
    // The same configuration with a tagged image sets bit 0 of the flags, 0x80 becoming 0x81. The
    // bit comes from how the hub booted and not from the configured flags.
    Make(c, {{}, TaggedImage(512 * 1024)});
    EXPECT_TRUE(hub->RunsFromSpi());
    EXPECT_EQ(In(0x09, 0, 6).data[5], 0x81);
}

// Programming ORs the new data into the area: at offset 1, 0x0F and then 0xF0 give 0xFF, while
// 0xA5 and then 0x00 stay 0xA5. Bytes 0 and 3 lie outside both writes and remain zero.
TEST_F(HubFixture, OtpBitsOnlyEverGetSet) {
    Make(Config(2));
    EXPECT_EQ(In(0x01, 0, 4).data, (Bytes{0, 0, 0, 0})) << "a blank area reads zero";
    EXPECT_TRUE(Out(0x00, 1, {0x0F, 0xA5}).ok());
    EXPECT_TRUE(Out(0x00, 1, {0xF0, 0x00}).ok());
    EXPECT_EQ(In(0x01, 0, 4).data, (Bytes{0x00, 0xFF, 0xA5, 0x00}));
    EXPECT_TRUE(hub->OtpChanged());
    // The change mark is cleared first, because the two writes above have set it and would hide
    // what the next one does.
    hub->ClearOtpChanged();
    EXPECT_TRUE(Out(0x00, 1, {0x0F}).ok());
    EXPECT_FALSE(hub->OtpChanged()) << "programming bits already set changes nothing";
    // The direct call keeps the same limit as the request: two bytes from 2047 would end at 2049,
    // past the 2048 bytes of this chip, so it returns false.
    EXPECT_FALSE(hub->ProgramOtp(2047, Bytes{1, 2}));
}

// Request 0x0A chooses what the later XRead and XWrite calls reach: 2 is code memory, 3 internal
// memory and 0 XDATA. The choice holds over any number of transfers.
TEST_F(HubFixture, MemorySpaceStaysSelectedUntilChanged) {
    const Bytes img = TaggedImage(512 * 1024);
    Make(Config(4), {{}, img});
    // The image holds 0x00 at this address, so 0x5A tells XDATA apart from code memory in the
    // reads below.
    hub->Xdata()[0x0100] = 0x5A;
    ASSERT_TRUE(Out(0x0A, 2).ok());
    EXPECT_EQ(XRead(0x0100, 2), (Bytes{img[0x100], img[0x101]})) << "code memory is the flash";
    EXPECT_EQ(XRead(0x0100, 1), Bytes{img[0x100]}) << "still code memory";
    EXPECT_FALSE(XWrite(0x0100, {0})) << "code memory is not written";
    // Request 0x65 reads 64 KiB further up than its value says: 0x0010 gives the flash bytes at
    // 0x10010, which a 16-bit value could not name.
    EXPECT_EQ(In(0x65, 0x0010, 2).data, (Bytes{img[0x10010], img[0x10011]}));
    ASSERT_TRUE(Out(0x0A, 3).ok());
    EXPECT_TRUE(XWrite(0xB8, {0x02}));
    EXPECT_EQ(hub->Internal()[0xB8], 0x02);
    // Two bytes from 0xFF would need index 0x100, one past the end, and the whole write is
    // refused.
    EXPECT_FALSE(XWrite(0xFF, {1, 2})) << "internal memory has 256 bytes";
    ASSERT_TRUE(Out(0x0A, 0).ok());
    // The value planted at the start is still there, so neither the refused write to code memory
    // nor the internal one leaked into XDATA.
    EXPECT_EQ(XRead(0x0100, 1), Bytes{0x5A});
    Out(0x0A, 2);
    // Code memory is selected again and refuses XWrite, so the usual write of 0x40 to 0x080A
    // cannot start this reset. The filter road reaches the register whatever space is selected.
    EXPECT_TRUE(VOut(0x02, 0, 0x080A, {0x03, 0x40}).ok()) << "a reset through the filter road";
    // The clock must pass the reset delay before the hub is up again and its state can be checked.
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_EQ(hub->MemorySpace(), 0) << "a reset selects XDATA again";
}

// The flash is filled with 0x11 and carries no tag, so the hub boots from ROM. Reading zeros
// instead of 0x11 shows that code memory follows the boot source and not merely the presence of a
// flash.
TEST_F(HubFixture, CodeMemoryWithoutSpiBootIsTheRom) {
    Make(Config(5), {{}, Bytes(512 * 1024, 0x11)});
    ASSERT_FALSE(hub->RunsFromSpi());
    Out(0x0A, 2);
    EXPECT_EQ(XRead(0, 2), (Bytes{0, 0}));
}

// Request 0x61 works only between 0x60 and 0x62. Its value is the number of bytes clocked on the
// SPI bus, which may exceed the bytes sent, and the response holds one byte for each clocked one.
TEST_F(HubFixture, SpiPassThroughLeavesTheResponseAt4A10) {
    Make(Config(2));
    EXPECT_TRUE(Out(0x60, 0).ok());
    EXPECT_TRUE(Out(0x61, 4, {0x9F}).ok());
    // The first byte came in while the command 0x9F went out and carries nothing; the three id
    // bytes follow it.
    EXPECT_EQ(XRead(0x4A10, 4), (Bytes{0xFF, 0xEF, 0x30, 0x14}));
    // Unprotect, erase, program a page and fast-read it back: response bytes 5 on are the data.
    Out(0x61, 1, {0x06});
    // The page program command 0x02 with the 24-bit address 0x000100, followed by the eight data
    // bytes 0x10 to 0x17, twelve bytes in all. The write enable sent just before is what lets the
    // flash accept it.
    Bytes prog{0x02, 0x00, 0x01, 0x00};
    for (int i = 0; i < 8; ++i) prog.push_back(uint8_t(0x10 + i));
    Out(0x61, uint16_t(prog.size()), prog);
    // Each turn sends the status command 0x05 and clocks one byte more, so the status is response
    // byte 1. Its bit 0 is set while the flash is busy, and the read below must wait until it
    // clears.
    while (true) {
        Out(0x61, 2, {0x05, 0x00});
        if (!(XRead(0x4A10, 2)[1] & 1)) break;
    }
    // 517 is one command byte, three address bytes, one dummy byte and 512 data bytes. Only the
    // first five are sent; the rest just keep the clock going.
    Out(0x61, 517, {0x0B, 0x00, 0x01, 0x00, 0x00});
    const Bytes r = XRead(0x4A10, 517);
    // Both sides skip their headers: five bytes in the response, but four in the program command,
    // which has no dummy byte.
    EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 13), Bytes(prog.begin() + 4, prog.end()));
    // Response byte 13 is flash address 0x0108, the first one after the eight programmed bytes,
    // and it is still erased.
    EXPECT_EQ(r[13], 0xFF);
    EXPECT_TRUE(Out(0x62, 0).ok());
    // The id command that worked above is refused once 0x62 has ended the mode.
    EXPECT_FALSE(Out(0x61, 4, {0x9F}).ok());
}

// Where the hub runs from is settled at boot and kept until the next one. Erasing the tag is
// therefore not enough to free the pass-through; a reset has to follow.
TEST_F(HubFixture, PassThroughIsRefusedWhileTheFirmwareRunsFromTheFlash) {
    Make(Config(2), {{}, TaggedImage(512 * 1024)});
    EXPECT_EQ(Out(0x60, 0).reply.answer, sim::Answer::Stall);
    // The firmware's own sector erase of 0xF000 removes the tag; after a reset the hub runs from ROM.
    EXPECT_TRUE(Out(0x63, 0, {0x00, 0x00, 0xF0, 0x00}).ok());
    // The four data bytes of request 0x63 gave the address 0x0000F000, high byte first. The sector
    // from there covers the tag at 0xFFFA.
    EXPECT_EQ(hub->Flash().Memory()[0xFFFA], 0xFF);
    // The last byte below the sector keeps its pattern value 0xF9, which differs from an erased
    // 0xFF.
    EXPECT_EQ(hub->Flash().Memory()[0xEFFF], uint8_t(0xEFFF * 7)) << "only that sector";
    EXPECT_TRUE(hub->RunsFromSpi()) << "until the next boot";
    // Writing 0x40 to 0x080A resets the hub. Only after the delay has it booted again, this time
    // without finding a tag.
    XWrite(0x080A, {0x40});
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_FALSE(hub->RunsFromSpi());
    EXPECT_TRUE(Out(0x60, 0).ok());
}

// Request 0x70 switches the bridge on and 0x73 switches it off. What is written with the low value
// byte 0xA0 is read back with 0xA1, so the lowest bit separates the two directions of one target.
TEST_F(HubFixture, BridgeTargetsAnswerWithWhatTheyGot) {
    Make(Config(4));
    EXPECT_TRUE(Out(0x70, 0).ok());
    EXPECT_TRUE(Out(0x71, 0x03A0, {1, 2, 3}).ok());
    // Three bytes were written and four are asked for, so the last one is filled with 0xFF instead
    // of the read failing. A target that got nothing answers with 0xFF in the same way.
    EXPECT_EQ(In(0x72, 0x07A1, 4).data, (Bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(In(0x72, 0x07A2, 1).data, Bytes{0xFF}) << "another target";
    EXPECT_FALSE(Out(0x71, 0x03A0, Bytes(513)).ok());
    EXPECT_TRUE(Out(0x73, 0).ok());
    // The read that worked a moment ago is refused, because the bridge is off again.
    EXPECT_FALSE(In(0x72, 0x07A1, 1).ok());
}

// Request 0x42 uses the last byte of each answer for the status. A read of length n therefore
// yields at most n - 1 data bytes: asking for 4 gives 1, 2, 3 and the status 0.
TEST_F(HubFixture, ChunkedWritesComeBackWithAStatusByte) {
    Make(Config(2));
    EXPECT_TRUE(Out(0x41, 0, {1, 2, 3, 4, 5}).ok());
    EXPECT_EQ(In(0x42, 0, 4).data, (Bytes{1, 2, 3, 0}));
    // The second read goes on where the first one stopped. With only two bytes left it ends early,
    // after three of the 64 bytes asked for.
    EXPECT_EQ(In(0x42, 0, 64).data, (Bytes{4, 5, 0}));
    // A chunk of 65 bytes is refused as a whole.
    EXPECT_FALSE(Out(0x41, 0, Bytes(65)).ok());
}

// One fault rule and what the caller of the request must see. The error has a meaning of its own
// only with Answer::Error; the other rows expect 0 there.
struct FaultCase {
    const char* name;
    sim::FaultRule rule;
    sim::Answer answer;
    uint32_t error;
    size_t transferred;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ControlFaults : public HubFixture, public ::testing::WithParamInterface<FaultCase> {};

// The same read of 0x4130 is sent twice. The first one meets the rule and shows the planned
// outcome; the second must succeed, since a rule added this way is used up by one hit and leaves
// the hub working.
TEST_P(ControlFaults, ReachTheRequestNamed) {
    const FaultCase& c = GetParam();
    Make(Config(2));
    // This goes straight into the model's memory and not through a request, so it happens before
    // any rule exists and uses none up.
    hub->Xdata()[0x4130] = 0x91;
    faults.Add(c.rule);
    const Result r = In(0x04, 0x4130, 4);
    EXPECT_EQ(r.reply.answer, c.answer);
    EXPECT_EQ(r.reply.error, c.error);
    EXPECT_EQ(r.transferred, c.transferred);
    EXPECT_TRUE(In(0x04, 0x4130, 1).ok()) << "the fault fired once";
}

// Starts from an ordinary failure rule for the call and replaces only its action, so matching and
// the number of hits stay as FailCall sets them.
sim::FaultRule Stalls(const char* call) {
    auto r = sim::FailCall(call);
    r.action = "stall";
    return r;
}

// The rule text names a request by its hex number, and a suffix such as @hubT limits it to one
// hub. ErrorZero makes sure that an error whose code is 0 still arrives as Error and is not taken
// for success. ShortDataStage answers Ok with one of the four bytes moved, so a caller has to look
// at the count as well as at the answer.
INSTANTIATE_TEST_SUITE_P(
    Hub, ControlFaults,
    ::testing::Values(
        FaultCase{
            .name = "Error31", .rule = sim::FailCall("ctl:04", 31), .answer = A::Error, .error = 31, .transferred = 0},
        FaultCase{
            .name = "ErrorZero", .rule = sim::FailCall("ctl:04", 0), .answer = A::Error, .error = 0, .transferred = 0},
        FaultCase{.name = "OnlyThisHub",
                  .rule = sim::FailCall("ctl:04@hubT", 121),
                  .answer = A::Error,
                  .error = 121,
                  .transferred = 0},
        FaultCase{.name = "ShortDataStage",
                  .rule = sim::ShortCall("ctl:04", 1),
                  .answer = A::Ok,
                  .error = 0,
                  .transferred = 1},
        FaultCase{.name = "Stall", .rule = Stalls("ctl:04"), .answer = A::Stall, .error = 0, .transferred = 0}),
    hf2test::CaseName());

// Both rules share one part with the read below: the first has its hub but another request, the
// second its request but another hub. The read passes because a rule must match in both.
TEST_F(HubFixture, FaultOnAnotherRequestOrHubLeavesThisOneAlone) {
    Make(Config(2));
    faults.Add(sim::FailCall("ctl:03", 31, 0));
    faults.Add(sim::FailCall("ctl:04@otherHub", 31, 0));
    EXPECT_TRUE(In(0x04, 0x3000, 1).ok());
    EXPECT_EQ(Out(0x03, 0x3000, {1}).reply.answer, sim::Answer::Error);
    // The write carried a 1, so the 0 shows that the fault struck before the model handled the
    // data.
    EXPECT_EQ(hub->Xdata()[0x3000], 0) << "a failed request does not reach the device";
}

// The request that meets the fault already answers Gone, and so does every request until the delay
// has passed. The hub then returns by itself and answers normally.
TEST_F(HubFixture, LeaveBusFaultDropsTheHub) {
    Make(Config(2));
    auto r = sim::FailCall("ctl:09");
    r.action = "leave-bus";
    faults.Add(r);
    EXPECT_EQ(In(0x09, 0, 6).reply.answer, sim::Answer::Gone);
    EXPECT_FALSE(hub->OnBus());
    // One departure is reported, and it carries the time the hub will stay away, here the
    // configured reset delay.
    EXPECT_EQ(leaves, std::vector<uint32_t>{hub->Config().resetDelayMs});
    EXPECT_EQ(In(0x09, 0, 6).reply.answer, sim::Answer::Gone);
    clock.Advance(hub->Config().resetDelayMs);
    EXPECT_TRUE(In(0x09, 0, 6).ok());
}

// On the filter road the vendor requests of the controller have no receiver and answer Gone,
// although the hub is on the bus. VIn takes the other way and gets its six bytes.
TEST_F(HubFixture, FilterRoadHubHasNoControllerUntilEnabled) {
    auto c = Config(2, "QHB3391");
    c.road = sim::HubRoad::Filter;
    Make(c);
    EXPECT_FALSE(hub->ControllerPresent());
    EXPECT_EQ(In(0x09, 0, 6).reply.answer, sim::Answer::Gone);
    EXPECT_TRUE(VIn(0x03, 1, 0, 6).ok()) << "the filter road reaches the hub itself";
}

// The setup packet announces four bytes but the buffer holds two, and the hub refuses this instead
// of writing past the buffer. The second call passes only two of the eight bytes that a USB setup
// packet has, and must stall before value and length are read from it.
TEST_F(HubFixture, ShorterDataStageThanAnnouncedStalls) {
    Make(Config(2));
    Bytes data(2);
    size_t n = 0;
    EXPECT_EQ(hub->VendorRequest(Setup(0xC1, 0x04, 0x3000, 0, 4), data, n).answer, sim::Answer::Stall);
    EXPECT_EQ(hub->VendorRequest(Bytes{0xC1, 0x04}, data, n).answer, sim::Answer::Stall);
}

}  // namespace

namespace {

// Transcript lines as the tests and the transcript file read them, for every ending and for the
// lengths where the blanks between bytes are easy to get wrong.
struct LineCase {
    const char* name;
    Bytes setup, data;
    // A reply left as {} means success with error 0, so the rows that leave it empty expect a line
    // ending in ok.
    sim::Reply reply;
    // The count is given separately from the data and printed as it stands. The two need not
    // agree: BigCount has no data and still prints 65535.
    size_t transferred;
    const char* line;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// TransferLine gets everything it prints as arguments, so these cases need neither a hub nor the
// fixture.
class TranscriptLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TranscriptLines, ReadAsBefore) {
    const LineCase& c = GetParam();
    EXPECT_EQ(sim::TransferLine("ctl", "hubT", c.setup, c.data, c.reply, c.transferred), c.line);
}

// A vendor read with the value 0x4A10, stored low byte first as 10 4A, index 0 and length 2. It
// stays the same in the rows where the setup is not the point.
const Bytes kSetup{0xC1, 0x04, 0x10, 0x4A, 0x00, 0x00, 0x02, 0x00};

// Only ok prints the count and only error prints a code. The Error row shows that data is printed
// even when nothing was transferred, and that the largest 32-bit code appears unsigned and not as
// -1. In NoSetup two blanks stand together, one after the hub name and one from the arrow, because
// the empty setup between them adds nothing. With no data, the bar disappears together with its
// blanks.
INSTANTIATE_TEST_SUITE_P(Hub, TranscriptLines,
                         ::testing::Values(LineCase{.name = "OkWithData",
                                                    .setup = kSetup,
                                                    .data = {0xFF, 0x03},
                                                    .reply = {},
                                                    .transferred = 2,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 | FF 03 -> ok 2"},
                                           LineCase{.name = "OneByte",
                                                    .setup = kSetup,
                                                    .data = {0x0A},
                                                    .reply = {},
                                                    .transferred = 1,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 | 0A -> ok 1"},
                                           LineCase{.name = "NoData",
                                                    .setup = kSetup,
                                                    .data = {},
                                                    .reply = {},
                                                    .transferred = 0,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 -> ok 0"},
                                           LineCase{.name = "Stall",
                                                    .setup = kSetup,
                                                    .data = {},
                                                    .reply = {sim::Answer::Stall, 0},
                                                    .transferred = 0,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 -> stall"},
                                           LineCase{
                                               .name = "Error",
                                               .setup = kSetup,
                                               .data = {0x5A},
                                               .reply = {sim::Answer::Error, 4294967295u},
                                               .transferred = 0,
                                               .line = "ctl hubT C1 04 10 4A 00 00 02 00 | 5A -> error 4294967295"},
                                           LineCase{.name = "ErrorZero",
                                                    .setup = kSetup,
                                                    .data = {},
                                                    .reply = {sim::Answer::Error, 0},
                                                    .transferred = 0,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 -> error 0"},
                                           LineCase{.name = "Gone",
                                                    .setup = kSetup,
                                                    .data = {},
                                                    .reply = {sim::Answer::Gone, 0},
                                                    .transferred = 0,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 -> gone"},
                                           LineCase{.name = "ShortSetup",
                                                    .setup = {0x41, 0x06},
                                                    .data = {},
                                                    .reply = {sim::Answer::Stall, 0},
                                                    .transferred = 0,
                                                    .line = "ctl hubT 41 06 -> stall"},
                                           LineCase{.name = "NoSetup",
                                                    .setup = {},
                                                    .data = {},
                                                    .reply = {sim::Answer::Stall, 0},
                                                    .transferred = 0,
                                                    .line = "ctl hubT  -> stall"},
                                           LineCase{.name = "BigCount",
                                                    .setup = kSetup,
                                                    .data = {},
                                                    .reply = {},
                                                    .transferred = 65535,
                                                    .line = "ctl hubT C1 04 10 4A 00 00 02 00 -> ok 65535"}),
                         hf2test::CaseName());

// Each byte takes two digits, with a blank between neighbours but none at the end, so 256 bytes
// give 256 * 3 - 1 = 767 characters. Four bytes take 11, the length of the pieces compared at both
// ends.
TEST(TranscriptHex, EveryByteValueAndAWholeTransfer) {
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    const std::string text = sim::HexBytes(all);
    ASSERT_EQ(text.size(), 256u * 3 - 1);
    EXPECT_EQ(text.substr(0, 11), "00 01 02 03");
    EXPECT_EQ(text.substr(text.size() - 11), "FC FD FE FF");
    // Empty input is a case of its own, because the formula for the length would give -1.
    EXPECT_EQ(sim::HexBytes({}), "");
    std::string appended = "x:";
    // The append form keeps the text already there and adds no blank in front of its first byte.
    sim::AppendHexBytes(appended, Bytes{0xAB});
    EXPECT_EQ(appended, "x:AB");
    // A 64 KiB data stage: one blank between each pair, none at the ends.
    const std::string line = sim::TransferLine("ctl", "h", kSetup, Bytes(65536, 0x5C), {}, 65536);
    // The sum is 6 for the prefix, 23 for eight setup bytes, 3 for the bar with its blanks, 196607
    // for the data and 12 for the ending, 196651 in all. One stray or absent blank would change
    // it.
    EXPECT_EQ(line.size(), std::string("ctl h ").size() + 23 + 3 + 65536 * 3 - 1 + std::string(" -> ok 65536").size());
    // The last 17 characters are two data bytes with their blank, 5 in all, and the ending of 12,
    // so this covers the join between data and arrow.
    EXPECT_EQ(line.substr(line.size() - 17), "5C 5C -> ok 65536");
}

}  // namespace
