// A part with a cell that no longer takes a write, over two runs of -a, as a
// user who follows the advice meets it: the failing page named with its bit
// both times, never called write-protected; the backup of the EPROM the
// first run left marked broken, and the one before it named as the sound
// backup; the last line after FINISHED; bios_after as romsmith-image finds
// the EPROM saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_fixture.h"
#include "sim_process.h"
#include "support/capture.h"
#include "support/file_contents.h"
#include "support/python_json.h"

namespace fs = std::filesystem;

namespace {

// Bit 1 of 0x0006 holds 1: the old BIOS has it so (its backup is sound), the
// personalised image needs it 0.
std::string stuckMachine() {
    return readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") +
           "\n[[device.flash.stuck_bits]]\noffset = 0x0006\nmask = 0x02\nvalue = 0x02\n";
}

std::string lastLine(const std::string& text) {
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

std::string jsonField(const std::string& report, const std::string& expression) {
    return pythonOnJson(report, "print(" + expression + ")");
}

TEST(FailingPart, TwoRunsNameTheFailingPageAndTheSoundBackup) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/stuck.toml") << stuckMachine();
    const std::string backups = dir + "/backups";
    const std::string image = samplePath("corvanta-ka-v1.1.rom");
    std::string firstBackup;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const std::string eprom = dir + "/eprom" + std::to_string(run) + ".rom";
        std::vector<std::string> arguments{"--machine", dir + "/stuck.toml", "--backup-dir", backups,
                                           "--save-eprom", eprom, "--report", dir + "/run.json"};
        if (run == 2) {
            arguments.insert(arguments.end(), {"--eprom", dir + "/eprom1.rom"});
        }
        arguments.insert(arguments.end(), {"--", "-a", image});
        const SimRun r = runRomsmithSim(arguments);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find("1 page(s) not read back correctly at 0x0000: bit 1 of 0x0006 stays 1 after every one "
                             "of 3 tries: the part's cells there no longer take a write, so the part is failing"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("if the same page fails again, replace the part (or the card) and write the image, or "
                             "the sound backup, onto the new part"),
                  std::string::npos);
        EXPECT_EQ(r.err.find("write protection"), std::string::npos) << r.err;
        const std::string report = readText(dir + "/run.json");
        const std::string backup = jsonField(report, "d['backup']");
        const std::string sound = jsonField(report, "d['sound_backup']");
        if (run == 1) {
            firstBackup = backup;
            EXPECT_EQ(backup.find("-broken"), std::string::npos) << "the old BIOS passes the checks";
        } else {
            EXPECT_NE(backup.find("-broken.rom\n"), std::string::npos) << "the EPROM the first run left: " << backup;
            EXPECT_NE(r.err.find("its BIOS fails the checks for this card, so it is kept as a record of the "
                                 "EPROM and is never one to write back"),
                      std::string::npos);
        }
        EXPECT_EQ(sound, firstBackup) << "the sound backup, after every run";
        const std::string soundPath = sound.substr(0, sound.size() - 1);
        EXPECT_NE(r.err.find("romsmith: the backup " + soundPath + " holds the board's subsystem IDs"),
                  std::string::npos);
        EXPECT_EQ(lastLine(r.err), kLastWordFailed + ", or write back the sound backup " + soundPath + " with -r\n");
        EXPECT_EQ(r.err.find("FINISHED\n"), r.err.size() - lastLine(r.err).size() - 9) << "the last word after it";
        // bios_after is the EPROM as it is: what romsmith-image says of the saved copy.
        const SimRun inspected = runBinary(ROMSMITH_IMAGE_BINARY, {"--json", eprom});
        EXPECT_EQ(jsonField(inspected.out, "d['images'][0]['passes_program_checks']"), "False\n");
        EXPECT_EQ(jsonField(report, "d['bios_after']['valid'], d['bios_after']['version']"), "False None\n");
        EXPECT_EQ(jsonField(report, "d['bios_written']['valid'], d['bios_written']['version']"), "True 1.1\n");
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(backups)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "both backups kept";
    const SimRun list = runRomsmithSim({"--machine", dir + "/stuck.toml", "--eprom", dir + "/eprom2.rom",
                                        "--backup-dir", backups, "--list", "--json"});
    EXPECT_EQ(jsonField(list.out, "d['cards'][0]['sound_backup']"), firstBackup) << "--list --json names it too";
}

// The last line of a good write, and bios_after read back as romsmith-image
// reads the saved EPROM; a run that stores nothing has no last word.
TEST(FailingPart, AGoodWriteEndsWithTheLineThatTheCardHoldsTheImage) {
    if (!python3Available()) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = makeTempDir();
    const SimRun r = runRomsmithSim({"--save-eprom", dir + "/eprom.rom", "--report", dir + "/run.json", "--",
                                     samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(lastLine(r.err), kLastWordWritten);
    const std::string report = readText(dir + "/run.json");
    const SimRun inspected = runBinary(ROMSMITH_IMAGE_BINARY, {"--json", dir + "/eprom.rom"});
    EXPECT_EQ(jsonField(report, "d['bios_after']['valid'], d['bios_after']['version'], "
                                "d['bios_after']['memory_clock_mhz']"),
              jsonField(inspected.out, "d['images'][0]['passes_program_checks'], d['images'][0]['version'], "
                                       "d['images'][0]['memory_clock_mhz']"));
    const SimRun again = runRomsmithSim({"--eprom", dir + "/eprom.rom", "--", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(lastLine(again.err), "FINISHED\n") << "no page differed: nothing stored, no last word";
}

}  // namespace
