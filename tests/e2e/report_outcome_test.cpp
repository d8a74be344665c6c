// The outcome members of romsmith-sim's report, one run of each kind.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

// The value text of `key` in the report, up to the end of its line.
std::string member(const std::string& report, const std::string& key) {
    // The newline and exactly two spaces before the quote limit the match to members at the
    // report's outermost indentation, so a nested member of the same name, indented deeper, is
    // passed over. If the key occurs there more than once, the last one counts.
    auto at = report.rfind("\n  \"" + key + "\": ");
    if (at == std::string::npos) return "(missing)";
    // The 7 is the fixed text around the key: newline, two spaces and a quote before it, then
    // quote, colon and space after it. For "outcome", also 7 long, the value starts 14 characters
    // past the match.
    at += key.size() + 7;
    // The text keeps the comma that follows the value, so expectations carry one too. A value
    // spread over several lines yields just its opening "[" or "{". Without a later newline,
    // substr stops at the end of the report.
    return report.substr(at, report.find('\n', at) - at);
}

TEST(ReportOutcome, TheReportTellsWhatTheRunDid) {
    const std::string dir = makeTempDir();
    const std::string written = dir + "/written.bin";
    // This run has to come before the loop: the "unchanged" case loads the EPROM saved here and
    // flashes the same image onto it, which leaves no page to write.
    runRomsmithSim({"--save-eprom", written, "--", samplePath("corvanta-ka-v1.1.rom")});
    const std::string faulty = std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/faulty-flash.toml";
    const struct {
        const char* outcome;
        std::vector<std::string> options;
        std::vector<std::string> program;
        std::string pagesWritten;
        std::string failedOffsets;
        std::string biosAfter;
    } cases[] = {
        {"written", {}, {samplePath("corvanta-ka-v1.1.rom")}, "2,", "[],", "{"},
        {"unchanged", {"--eprom", written}, {samplePath("corvanta-ka-v1.1.rom")}, "0,", "[],", "null,"},
        {"failed", {"--machine", faulty}, {"-a", samplePath("corvanta-ka-v1.1.rom")}, "256,", "[", "{"},
        {"refused", {}, {samplePath("corvanta-lw-v2.0.rom")}, "0,", "[],", "null,"},
        {"refused", {}, {"none.rom"}, "0,", "[],", "null,"},
        {"usage", {}, {"-x"}, "0,", "[],", "null,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " " + c.program.back());
        std::vector<std::string> arguments = c.options;
        // What stands before "--" is for the runner and what follows is for the program, so each
        // case keeps its two argument lists apart.
        arguments.insert(arguments.end(), {"--report", dir + "/report.json", "--"});
        arguments.insert(arguments.end(), c.program.begin(), c.program.end());
        SimRun r = runRomsmithSim(arguments);
        const std::string report = readText(dir + "/report.json");
        std::string outcome = "\"";
        outcome += c.outcome;
        outcome += "\",";
        EXPECT_EQ(member(report, "outcome"), outcome);
        // The report is held against the status the process really ended with, so the table needs
        // no status column.
        EXPECT_EQ(member(report, "exit_status"), std::to_string(r.exitStatus) + ",");
        EXPECT_EQ(member(report, "pages_written"), c.pagesWritten);
        EXPECT_EQ(member(report, "failed_offsets"), c.failedOffsets);
        EXPECT_EQ(member(report, "bios_after"), c.biosAfter);
    }
}

TEST(ReportOutcome, FailedPagesAreNamedByTheirOffsets) {
    const std::string report = makeTempDir() + "/report.json";
    // The offsets listed are page starts, with pages of 128 bytes: 0x1234 is 4660, which falls in
    // the page from 4608 to 4735.
    runRomsmithSim({"--machine", std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/faulty-flash.toml", "--report",
                    report, "--", "-a", samplePath("corvanta-ka-v1.1.rom")});
    // Page 5 (offset 640) reads back with a bit flipped; the stuck bit at 0x1234 spoils page 36 (4608).
    EXPECT_NE(readText(report).find("\"failed_offsets\": [\n    640,\n    4608\n  ],"), std::string::npos)
        << readText(report);
}

// Every command that takes --report writes it: help, a usage error, the
// card list, a saved EPROM, in both programs.
TEST(ReportOutcome, EveryCommandWritesItsReport) {
    const std::string dir = makeTempDir();
    const std::string report = dir + "/report.json";
    const struct {
        const char* binary;
        std::vector<std::string> arguments;
        std::string command;
        std::string outcome;
    } cases[] = {
        {ROMSMITH_SIM_BINARY, {"--report", report, "--help"}, "help", "usage"},
        {ROMSMITH_SIM_BINARY, {"--report", report, "--bogus"}, "flash", "usage"},
        {ROMSMITH_SIM_BINARY, {"--report", report, "--list"}, "list", "unchanged"},
        {ROMSMITH_SIM_BINARY, {"--report", report, "--save", dir + "/saved.rom", "--", "-d0"}, "save", "unchanged"},
        {ROMSMITH_SIM_BINARY, {"--report", report, "--save", dir + "/saved.rom", "--", "-d0"}, "save", "refused"},
        {ROMSMITH_SIM_BINARY, {"--report", report, "--", "-x"}, "flash", "usage"},
#ifdef ROMSMITH_BINARY
        {ROMSMITH_BINARY, {"--report", report, "--help"}, "help", "usage"},
        {ROMSMITH_BINARY, {"--report", report, "--version"}, "version", "usage"},
        {ROMSMITH_BINARY, {"--report", report, "--bogus"}, "flash", "usage"},
        {ROMSMITH_BINARY, {"--report", report, "--save", dir + "/s.rom", "--", "-d9"}, "save", "usage"},
#endif
    };
    // The order of the rows matters, since they share one directory: the first --save creates
    // saved.rom, and the same command repeated is refused because the file is already there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.arguments.back());
        // Without this, a run that wrote no report could pass on the one left by the row before.
        // Removing a file that does not exist is no error, which covers the first row.
        std::filesystem::remove(report);
        const SimRun r = runBinary(c.binary, c.arguments);
        const std::string text = readText(report);
        // No comma is expected here, unlike below, because "command" is the report's last member.
        EXPECT_EQ(member(text, "command"), "\"" + c.command + "\"") << text << r.err;
        EXPECT_EQ(member(text, "outcome"), "\"" + c.outcome + "\",");
        EXPECT_EQ(member(text, "exit_status"), std::to_string(r.exitStatus) + ",");
    }
}

}  // namespace
