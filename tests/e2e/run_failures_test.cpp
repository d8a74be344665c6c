// Runs that end before anything is written: option paths, bad images, a
// device number beyond the list, an opening that fails. The EPROM and the
// configuration of every device stay as they were.
#include <gtest/gtest.h>

#include <fstream>

#include "run_fixture.h"
#include "support/capture.h"
#include "support/program_texts.h"

namespace {

const std::string& kUsage = kHostUsageText;

// The cases append TOML to this text. A "[[fault]]" header opens a new table whatever table the
// file ends in, but the file has to end with a newline, or the header would run on from its last
// line.
std::string machineText() {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
}

// One row is one run with its complete expected output: out and err are compared for equality, so
// a changed message or line order fails the row.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // %good stands for the valid sample
    std::string machineExtra;            // appended to the built-in machine's file
    int exitStatus;
    std::string out;
    std::string err;  // %good as above
    bool configWritten;  // the opening got far enough to turn memory decoding on
};

// The search goes on behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: an empty string is found at every position and the loop would
// not end.
std::string substitute(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(RunFailures, EndCleanlyWithTheirMessages) {
    const std::string good = samplePath("corvanta-ka-v1.1.rom");
    const std::string bad = samplePath("corvanta-ka-bad-checksum.rom");
    const std::string directory = programPath(makeTempDir());
    const std::string reading = "Reading file '%good'\n";
    // A "bios" fault names the function and register whose call fails. Registers follow the PCI
    // header: base address n is at 0x10 + 4 * n, so BAR3 is 0x1C and 0x18 is BAR2, while 0x30 is
    // the ROM base address. For mappings nth picks the call: 1 is the control registers, 2 the
    // EPROM window. The last three rows fail after the command register was written, hence their
    // true.
    const FailureCase cases[] = {
        {"help", {"-?"}, "", 0, kBanner, kUsage, false},
        {"bad option", {"-x", "%good"}, "", 2, kBanner, "Bad option \"-x\".  Try using...\n\n" + kUsage, false},
        {"misplaced argument", {"%good", "-a"}, "", 2, kBanner,
         "Bad argument \"%good\".  Try using...\n\n" + kUsage, false},
        {"no file", {"-a"}, "", 2, kBanner, "No BIOS file specified.\nFINISHED\n", false},
        {"missing file", {directory + "/none.rom"}, "", 1, kBanner,
         "Reading file '" + directory + "/none.rom'\nCannot open [" + directory + "/none.rom]\nromsmith: cannot read '" +
             directory + "/none.rom': No such file or directory\nFINISHED\n",
         false},
        {"corrupt image", {bad}, "", 1, kBanner,
         "Reading file '" + bad + "'\nError: '" + bad + "' is a corrupt BIOS image file.\nFINISHED\n", false},
        {"device number beyond the list", {"-d1", "%good"}, "", 1, kBanner,
         reading + "No TARVO/Corvanta Device #1: 1 supported card(s) found.\nFINISHED\n", false},
        {"no PCI BIOS", {"%good"}, "", 1, kBanner,
         reading + "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n"
                   "Cannot find PCI BIOS Interface [PCI_FUNC_NOT_SUPPORTED].\n"
                   "No TARVO/Corvanta Device #0: 0 supported card(s) found.\nFINISHED\n",
         false},
        {"device ID read fails", {"%good"},
         "[[fault]]\nkind = \"bios\"\nfunction = 0x09\nstatus = 0x87\nslot = \"01:00.0\"\nregister = 0x02\n", 1,
         kBanner, reading + "Cannot Read PCI Device ID : PCI_BAD_REGISTER_NUMBER\nFINISHED\n", false},
        {"BAR3 read fails", {"%good"},
         "[[fault]]\nkind = \"bios\"\nfunction = 0x0A\nstatus = 0x86\nslot = \"01:00.0\"\nregister = 0x1C\n", 1,
         kBanner, reading + "Cannot read TARVO/Corvanta CFGBaseAddr3 [PCI_DEVICE_NOT_FOUND].\nFINISHED\n", false},
        {"ROM BAR read fails", {"%good"},
         "[[fault]]\nkind = \"bios\"\nfunction = 0x0A\nstatus = 0x87\nslot = \"01:00.0\"\nregister = 0x30\n", 1,
         kBanner, reading + "Cannot read Corvanta CFGRomAddr [PCI_BAD_REGISTER_NUMBER].\nFINISHED\n", false},
        {"command write fails", {"%good"},
         "[[fault]]\nkind = \"bios\"\nfunction = 0x0C\nstatus = 0x87\nslot = \"01:00.0\"\nregister = 0x04\n", 1,
         kBanner, reading + "Cannot set Corvanta PCI Command Register\nFINISHED\n", false},
        {"control registers not mapped", {"%good"}, "[[fault]]\nkind = \"mapping\"\nnth = 1\n", 1, kBanner,
         reading + "Cannot map Control Registers for TARVO/Corvanta Device #0.\nFINISHED\n", true},
        {"every write of the EPROM window fails", {"%good"},
         "[[fault]]\nkind = \"bios\"\nfunction = 0x0D\nstatus = 0x88\nnth = 0\nslot = \"01:00.0\"\nregister = 0x18\n"
         "[[fault]]\nkind = \"bios\"\nfunction = 0x0D\nstatus = 0x88\nnth = 0\nslot = \"01:00.0\"\nregister = 0x30\n",
         1, kBanner, reading + "ERROR: Could not access EPROM for writing.\nFINISHED\n", true},
        {"EPROM window not mapped", {"%good"}, "[[fault]]\nkind = \"mapping\"\nnth = 2\n", 1, kBanner,
         reading + "Cannot map2 Eprom Region for TARVO/Corvanta Device #0.\n"
                   "ERROR: Could not access EPROM for writing.\nFINISHED\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(substitute(a, "%good", good));
        std::string machine = machineText();
        // The std::string makes == compare characters; two char pointers would compare addresses.
        // If the machine file stopped containing "present = true", the substitution would change
        // nothing and the run would still have a PCI BIOS.
        if (c.name == std::string("no PCI BIOS")) machine = substitute(machine, "present = true", "present = false");
        machine += c.machineExtra;
        std::vector<std::uint8_t> before = defaultEprom();
        CardRun r = runOnCard(before, arguments, machine);
        EXPECT_EQ(r.run.exitStatus, c.exitStatus);
        EXPECT_EQ(r.run.out, c.out);
        EXPECT_EQ(r.run.err, substitute(c.err, "%good", good));
        EXPECT_TRUE(r.epromAfter == before) << "the EPROM was changed";
        // An empty report would give 0 for both configBefore and configAfter, and the dword
        // comparisons below would pass on nothing. ASSERT leaves the whole test, so later rows do
        // not run either.
        ASSERT_FALSE(r.report.empty());
        EXPECT_EQ(r.reportNumber("eprom_stores"), 0u);
        // Covers the dwords 0x08 to 0x3C, base addresses included, so a window moved during the
        // opening has to be moved back. The dword at 0x04 has its own check below because its
        // command half may change.
        for (std::uint8_t offset = 0x08; offset < 0x40; offset += 4) {
            EXPECT_EQ(r.configAfter(offset), r.configBefore(offset)) << "config dword " << int(offset);
        }
        // The high half of this dword is the PCI status register; the mask keeps it out of the
        // comparison.
        std::uint32_t commandBefore = r.configBefore(0x04) & 0xFFFF;
        std::uint32_t commandAfter = r.configAfter(0x04) & 0xFFFF;
        // Bit 1 is memory decoding: a command of 0x0001 must end as 0x0003 where configWritten is
        // set and stay 0x0001 elsewhere.
        EXPECT_EQ(commandAfter, c.configWritten ? (commandBefore | 0x2) : commandBefore);
    }
}

}  // namespace
