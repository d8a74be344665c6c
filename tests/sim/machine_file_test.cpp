// Machine files: the examples, what each key sets, lspci dumps, and the
// messages for malformed files.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "sim/lspci_dump.h"
#include "sim/virtual_pc.h"
#include "support/capture.h"

namespace {

// Turns machine file text and lspci dumps into descriptions and devices, and checks the fields,
// the machine built from them or the error text. Most tests pass text straight to the parser
// through the two helpers below; the others read the example files from this directory in the
// source tree. Where a field alone would prove little, a Machine is built from the description and
// its configuration space and EPROM are compared. Failures are checked through the message, since
// a parser reports them by returning false and filling in the error string.
const std::string EXAMPLES = std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/";

// `base` is the directory that relative file names in the text, such as an EPROM file, are looked
// up in. A failed parse is recorded as a test failure but still returns the description, because
// an ASSERT cannot be used in a function that returns a value.
sim::MachineDescription parsed(const std::string& text, const std::string& base = "") {
    sim::MachineDescription description;
    std::string error;
    EXPECT_TRUE(sim::parseMachineText(text, "test.toml", base, description, error)) << error;
    return description;
}

// The name bad.toml appears at the start of the messages the callers expect. A text that parses
// fails the test here.
std::string errorOf(const std::string& text) {
    sim::MachineDescription description;
    std::string error;
    EXPECT_FALSE(sim::parseMachineText(text, "bad.toml", "", description, error));
    return error;
}

}  // namespace

TEST(MachineFile, TheDefaultExampleIsTheBuiltInMachine) {
    sim::MachineDescription fromFile;
    std::string error;
    ASSERT_TRUE(sim::parseMachineFile(EXAMPLES + "default.toml", fromFile, error)) << error;
    const sim::MachineDescription builtIn = sim::defaultMachine();
    // Comparing built machines checks what a program would see of them: the 256 bytes of each
    // configuration space and the EPROM contents.
    sim::Machine a(fromFile), b(builtIn);
    // Must stop the test on a mismatch, since the loop uses the index of one list in the other.
    ASSERT_EQ(a.devices().size(), b.devices().size());
    for (std::size_t i = 0; i < a.devices().size(); ++i) {
        const sim::PciSlot slot = a.devices()[i].slot;
        EXPECT_EQ(slot, b.devices()[i].slot);
        for (int offset = 0; offset < 256; offset += 4) {
            EXPECT_EQ(a.configDword(slot, offset), b.configDword(slot, offset)) << offset;
        }
        EXPECT_EQ(a.eprom(slot), b.eprom(slot));
    }
}

TEST(MachineFile, EveryExampleReads) {
    for (const char* name : {"default.toml", "card-with-companion.toml", "faulty-flash.toml", "replayed-card.toml"}) {
        sim::MachineDescription description;
        std::string error;
        EXPECT_TRUE(sim::parseMachineFile(EXAMPLES + name, description, error)) << error;
        // A file without any device may still parse without an error, so the device list is
        // checked as well.
        EXPECT_FALSE(description.devices.empty()) << name;
    }
}

TEST(MachineFile, KeysSetTheirFields) {
    const sim::MachineDescription m = parsed(R"(
trace_limit = 100
[bios]
present = false
signature = 0x12345678
last_bus = 3
[clock]
memory_read_ns = 500
posted_write_ns = 100
[[device]]
slot = "02:1f.7"
kind = "card"
vendor = 0x1B6E
device_id = 0x7A42
command = 6
bars = [1, 2, 3, 4, 5]
bar_masks = [0xFFFF0000, 0, 0, 0, 0]
rom = 0xC0000001
rom_mask = 0xFFFE0000
[device.flash]
byte_load_timeout_us = 100
write_cycle_us = 5000
unloaded_bytes = "indeterminate"
protection = false
power_cut_after_pages = 7
hanging_page = 3
slow_page = -1
slow_write_cycle_us = 20000
[[device.flash.stuck_bits]]
offset = 0x10
mask = 0x80
value = 0
[[device.flash.stall]]
before_store = 9
us = 300
[[fault]]
kind = "bios"
function = 0x0D
status = 0x81
carry = false
nth = 0
[[fault]]
kind = "mapping"
base = 0xF4000000
nth = 2
)");
    EXPECT_EQ(m.traceLimit, 100u);
    EXPECT_FALSE(m.bios.present);
    EXPECT_EQ(m.bios.signature, 0x12345678u);
    EXPECT_EQ(m.bios.lastBus, 3);
    EXPECT_EQ(m.costs.memoryReadNs, 500u);
    EXPECT_EQ(m.costs.postedWriteNs, 100u);
    ASSERT_EQ(m.devices.size(), 1u);
    const sim::DeviceDescription& d = m.devices[0];
    // Slot fields are hexadecimal: 1f is device 31, which with function 7 is the highest position
    // on a bus.
    EXPECT_EQ(d.slot, (sim::PciSlot{2, 0x1F, 7}));
    EXPECT_EQ(d.kind, sim::DeviceKind::Card);
    EXPECT_EQ(d.vendorId, 0x1B6E);
    EXPECT_EQ(d.deviceId, 0x7A42);
    EXPECT_EQ(d.bars[4], 5u);
    EXPECT_EQ((*d.barMasks)[0], 0xFFFF0000u);
    EXPECT_EQ(d.romBar, 0xC0000001u);
    EXPECT_EQ(*d.romMask, 0xFFFE0000u);
    EXPECT_EQ(d.flash.timings.byteLoadTimeoutUs, 100u);
    EXPECT_EQ(d.flash.timings.writeCycleUs, 5000u);
    EXPECT_EQ(d.flash.unloadedBytes, sim::UnloadedBytes::Indeterminate);
    EXPECT_FALSE(d.flash.softwareProtection);
    EXPECT_EQ(d.flashFaults.powerCutAfterPages, 7u);
    // A page number selects that page only, so 3 matches and 4 does not. The slow page below is
    // -1, which matches any page; 100 stands for one the file never names.
    EXPECT_TRUE(d.flashFaults.hangingWriteCycle.matches(3));
    EXPECT_FALSE(d.flashFaults.hangingWriteCycle.matches(4));
    EXPECT_TRUE(d.flashFaults.slowWriteCycle.matches(100));
    EXPECT_EQ(d.flashFaults.slowWriteCycleUs, 20000u);
    ASSERT_EQ(d.flashFaults.stuckBits.size(), 1u);
    EXPECT_EQ(d.flashFaults.stuckBits[0].mask, 0x80);
    ASSERT_EQ(d.flashFaults.stalls.size(), 1u);
    EXPECT_EQ(d.flashFaults.stalls[0].beforeStore, 9u);
    ASSERT_EQ(m.biosFaults.size(), 1u);
    EXPECT_EQ(m.biosFaults[0].function, 0x0D);
    // The carry flag is taken from the file even beside a non-zero status, so a fault can report
    // one without the other.
    EXPECT_FALSE(m.biosFaults[0].carry);
    EXPECT_EQ(m.biosFaults[0].nth, 0u);
    ASSERT_EQ(m.mappingFaults.size(), 1u);
    EXPECT_EQ(*m.mappingFaults[0].physicalBase, 0xF4000000u);
}

TEST(MachineFile, EpromFilesArePaddedAndImagesAreMadeForTheCard) {
    const std::string dir = makeTempDir();
    FILE* file = std::fopen((dir + "/short.rom").c_str(), "wb");
    // Writes three bytes: fputs stops at the string's end and does not write the terminator.
    std::fputs("\x55\xAA\x01", file);
    std::fclose(file);
    const sim::MachineDescription m = parsed(R"(
[[device]]
slot = "01:00.0"
vendor = 0x7A7A
device_id = 0x0042
eprom = "short.rom"
[[device]]
slot = "02:00.0"
vendor = 0x7A7A
device_id = 0x0043
[device.eprom_image]
version_major = 2
version_minor = 5
device_id = 0x0043
)", dir);
    // The first device reads its EPROM from the file, found through `dir`; the second names no
    // file and gets an image made from its version and device ID.
    sim::Machine machine(m);
    const auto first = machine.eprom({1, 0, 0});
    // The part holds 64 KB. Index 2 is the file's last byte, and everything from index 3 to 0xFFFF
    // is filled with 0xFF, as in an erased part.
    ASSERT_EQ(first.size(), 0x10000u);
    EXPECT_EQ(first[2], 0x01);
    EXPECT_EQ(first[3], 0xFF);
    EXPECT_EQ(first[0xFFFF], 0xFF);
    const auto second = machine.eprom({2, 0, 0});
    EXPECT_EQ(second[7], 2);
    EXPECT_EQ(second[8], 5);
    // The low byte of the device ID 0x0043 given for the image.
    EXPECT_EQ(second[0x86], 0x43);
}

TEST(MachineFile, MalformedFilesNameFileLineAndKey) {
    struct Row {
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"[bios]\nlast_bus = 300\n", "bad.toml:2: bios.last_bus: out of range"},
        {"[bios]\npresent = 1\n", "bad.toml:2: bios.present: true or false is wanted"},
        {"[bios]\nlastbus = 1\n", "bad.toml:2: bios.lastbus: unknown key"},
        {"[[device]]\nslot = \"1:2\"\n", "bad.toml:2: device[0].slot: \"1:2\" is no slot"},
        // A field too long for 32 bits must not wrap round to a small slot number.
        {"[[device]]\nslot = \"100000000:01.0\"\n", "bad.toml:2: device[0].slot: \"100000000:01.0\" is no slot"},
        {"[[device]]\nslot = \"00:100000001.0\"\n", "bad.toml:2: device[0].slot: \"00:100000001.0\" is no slot"},
        {"[[device]]\nslot = \"00:01.100000000\"\n", "bad.toml:2: device[0].slot: \"00:01.100000000\" is no slot"},
        {"[[device]]\nslot = \"100000000:00:01.0\"\n",
         "bad.toml:2: device[0].slot: \"100000000:00:01.0\" is no slot"},
        {"[[device]]\nvendor = 1\n", "bad.toml:1: device[0].slot: missing"},
        {"[[device]]\nslot = \"01:00.0\"\nbars = [1, 2]\n", "bad.toml:3: device[0].bars: five values are wanted"},
        {"[[device]]\nslot = \"01:00.0\"\nbars = [1, 2, 3, 4, \"x\"]\n", "bad.toml:3: device[0].bars[4]:"},
        {"[[device]]\nslot = \"01:00.0\"\n[device.flash]\nunloaded_bytes = \"zero\"\n",
         "bad.toml:4: device[0].flash.unloaded_bytes:"},
        {"[[device]]\nslot = \"01:00.0\"\n[[device]]\nslot = \"01:00.0\"\n",
         "bad.toml:3: device[1].slot: a second device at 01:00.0"},
        {"[[device]]\nslot = \"01:00.0\"\neprom = \"missing.rom\"\n", "bad.toml:3: device[0].eprom: cannot read"},
        {"[[fault]]\nkind = \"disk\"\n", "bad.toml:2: fault[0].kind:"},
        {"[[fault]]\nkind = \"bios\"\nstatus = 0x87\n", "bad.toml:1: fault[0].function: missing"},
        // Polling the EPROM costs only these two: with both free no time would pass.
        {"[clock]\nmemory_read_ns = 0\nclock_read_ns = 0\n",
         "bad.toml:3: clock.clock_read_ns: cannot be 0 when memory_read_ns is 0 too"},
        {"[bios\n", "bad.toml:1: "},
    };
    for (const Row& row : rows) {
        const std::string error = errorOf(row.text);
        // rfind from position 0 can only match at the start, so this is a prefix test. Rows may
        // therefore leave out the end of a message, as the one for bars[4] does.
        EXPECT_EQ(error.rfind(row.message, 0), 0u) << "got: " << error;
    }
}

TEST(MachineFile, AnUnreadableFileIsNamed) {
    sim::MachineDescription description;
    std::string error;
    EXPECT_FALSE(sim::parseMachineFile("/nonexistent/machine.toml", description, error));
    // The whole message is compared here, including the system's own text for the failed open.
    EXPECT_EQ(error, "/nonexistent/machine.toml: cannot read the machine file: No such file or directory");
}

TEST(LspciDump, ReplaysTheConfigurationOfTheWantedDevice) {
    // Two devices, the second with a domain before its bus number, so that picking by slot and
    // picking the first give different results.
    const std::string text =
        "00:00.0 Host bridge: Example\n"
        "00: 86 80 37 12 06 00 00 00 02 00 00 06 00 00 00 00\n"
        "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "\n"
        "0000:01:00.0 VGA compatible controller: Example\n"
        "00: 7a 7a 42 00 03 00 00 00 00 00 00 03 00 00 00 00\n"
        "10: 00 00 00 f4 08 00 00 e0 08 00 00 e1 00 00 02 f4\n"
        "20: 00 00 04 f4 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "30: 01 00 08 f4 00 00 00 00 00 00 00 00 0b 01 00 00\n";
    sim::LspciDevice device;
    std::string error;
    ASSERT_TRUE(sim::parseLspciDump(text, sim::PciSlot{1, 0, 0}, device, error)) << error;
    EXPECT_EQ(device.config[0x00], 0x7A);
    // Offset 0x13 is the fourth byte of the line marked 10. Values are stored low byte first, so
    // it is the top byte of the base address 0xF4000000.
    EXPECT_EQ(device.config[0x13], 0xF4);
    EXPECT_EQ(device.config[0x3C], 0x0B);
    // The dump stops after 64 bytes; what lies beyond reads as zero.
    EXPECT_EQ(device.config[0x40], 0x00);
    // With no slot wanted, the first device in the dump is taken.
    ASSERT_TRUE(sim::parseLspciDump(text, std::nullopt, device, error));
    EXPECT_EQ(device.slot, (sim::PciSlot{0, 0, 0}));
    EXPECT_FALSE(sim::parseLspciDump(text, sim::PciSlot{2, 0, 0}, device, error));
    EXPECT_EQ(error, "no device 02:00.0 in the dump");
    EXPECT_FALSE(sim::parseLspciDump("01:00.0 X\n00: 7a 7a\n", std::nullopt, device, error));
    EXPECT_EQ(error, "line 2: a data line holds 16 bytes at a multiple of 16");
}

TEST(LspciDump, AReplayedCardDecodesWithItsKindsMasks) {
    sim::MachineDescription description;
    std::string error;
    ASSERT_TRUE(sim::parseMachineFile(EXAMPLES + "replayed-card.toml", description, error)) << error;
    sim::Machine machine(description);
    ASSERT_EQ(machine.devices().size(), 1u);
    EXPECT_EQ(machine.devices()[0].kind, sim::DeviceKind::Card);
    EXPECT_TRUE(machine.devices()[0].hasFlash);
    // Offset 0x14 is the second base address register; the 8 in its low digit marks the memory as
    // prefetchable and is no part of the address.
    EXPECT_EQ(machine.configDword({1, 0, 0}, 0x14), 0xE0000008u);
    EXPECT_EQ(machine.configWord({1, 0, 0}, 0x2C), 0x7A7A);
}

// Each offset once and in order, as lspci prints them: -x gives 64 bytes
// (and so does -xxx without root), -xxx 256, -xxxx 4096, of which a
// function here keeps 256.
TEST(LspciDump, TakesEachOffsetOnceInOrder) {
    // Builds a header line and one line of 16 bytes for each offset. Every byte is the low byte of
    // its own address, so a byte that lands in the wrong place within the first 256 shows.
    const auto dump = [](std::initializer_list<unsigned> offsets) {
        std::string text = "01:00.0 VGA compatible controller: Orvane\n";
        for (unsigned offset : offsets) {
            char line[80];
            std::snprintf(line, sizeof line, "%02x:", offset);
            text += line;
            for (unsigned i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", (offset + i) & 0xFF);
                text += line;
            }
            text += "\n";
        }
        return text;
    };
    const auto upTo = [](unsigned end) {
        std::vector<unsigned> offsets;
        for (unsigned offset = 0; offset < end; offset += 16) offsets.push_back(offset);
        return offsets;
    };
    // dump takes an initializer list, which cannot be made from a vector, so each line is dumped
    // alone and its header cut off. dump({}) is the bare header, and its length is what to cut.
    const auto joined = [&](const std::vector<unsigned>& offsets) {
        std::string text = dump({});
        for (unsigned offset : offsets) text += dump({offset}).substr(dump({}).size());
        return text;
    };
    const struct {
        std::string text;
        std::string error;  // empty: read
    } rows[] = {
        {dump({0x00, 0x00, 0x00, 0x00}), "line 3: offset 00 out of order: 10 comes next"},
        {dump({0x00, 0x20, 0x10, 0x30}), "line 3: offset 20 out of order: 10 comes next"},
        {dump({0x00, 0x10, 0x20}), "device 01:00.0 has fewer than 64 bytes of data"},
        {dump({0x00, 0x10, 0x20, 0x30}), ""},
        {joined(upTo(128)), ""},   // a CardBus bridge with -x
        {joined(upTo(256)), ""},
        {joined(upTo(4096)), ""},  // -xxxx
        {joined(upTo(256)) + dump({0x110}).substr(dump({}).size()), "line 18: offset 110 out of order: 100 comes next"},
    };
    for (const auto& row : rows) {
        sim::LspciDevice device;
        std::string error;
        const bool read = sim::parseLspciDump(row.text, std::nullopt, device, error);
        EXPECT_EQ(read, row.error.empty()) << error;
        if (read) {
            EXPECT_EQ(device.config[0x3F], 0x3F);
            // The newline before f0 matters, as a longer offset such as 1f0 also ends in those
            // characters. Without a line for f0, as in the 64 and 128 byte dumps, the last byte
            // must stay 0.
            const bool whole = row.text.find("\nf0:") != std::string::npos;
            EXPECT_EQ(device.config[0xFF], whole ? 0xFF : 0x00);
        } else {
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        }
    }
}
