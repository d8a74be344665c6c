// The manual page's rehearsal on a virtual copy of one's own card, run as
// the page writes it: the machine file from its here-document, the dump of a
// real card, and the romsmith-sim command line with its options.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

// The manual's text with the roff escapes it uses undone.
std::string plainText(std::string text) {
    for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}}) {
        for (auto at = text.find(escape); at != std::string::npos; at = text.find(escape, at + plain.size())) {
            text.replace(at, escape.size(), plain);
        }
    }
    return text;
}

struct Example {
    std::string machineFile;             // the here-document
    std::vector<std::string> arguments;  // after "romsmith-sim"
};

// The example that starts with `firstLine`, up to the end of its block.
Example manualExample(const std::string& firstLine) {
    std::istringstream lines(plainText(readText(std::string(ROMSMITH_SOURCE_DIR) + "/docs/man/romsmith-sim.1.in")));
    Example example;
    std::string line, command;
    bool inside = false, inDocument = false;
    while (std::getline(lines, line)) {
        if (!inside) {
            inside = line == firstLine;
        } else if (line == ".EE") {
            break;
        } else if (line.rfind("cat > ", 0) == 0) {
            inDocument = true;
        } else if (inDocument) {
            inDocument = line != "END";
            example.machineFile += inDocument ? line + "\n" : "";
        } else if (line.rfind("romsmith-sim ", 0) == 0 || !command.empty()) {
            command += line;
        }
        if (!command.empty() && command.back() == '\\') {
            command.pop_back();
        }
    }
    std::istringstream words(command);
    std::string word;
    words >> word;  // romsmith-sim
    while (words >> word) {
        example.arguments.push_back(word);
    }
    return example;
}

}  // namespace

TEST(ManualExample, RehearsingOnACopyOfOnesOwnCard) {
    const Example example = manualExample("lspci -xxx -s 01:00.0 > mycard.lspci");
    ASSERT_NE(example.machineFile.find("config = \"mycard.lspci\""), std::string::npos) << example.machineFile;
    ASSERT_FALSE(example.arguments.empty());
    const std::string dir = makeTempDir();
    std::filesystem::copy_file(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/replayed-card.lspci",
                               dir + "/mycard.lspci");
    std::filesystem::copy_file(samplePath("corvanta-ka-v1.1-short.rom"), dir + "/saved.rom");
    std::filesystem::copy_file(samplePath("corvanta-ka-v1.1.rom"), dir + "/bios.rom");
    writeBytes(dir + "/mycard.toml",
               std::vector<std::uint8_t>(example.machineFile.begin(), example.machineFile.end()));
    // The files the command names are in the directory the example runs in.
    std::vector<std::string> arguments;
    bool program = false;
    for (const std::string& word : example.arguments) {
        const bool file = word[0] != '-';
        arguments.push_back(!file ? word : program ? programPath(dir + "/" + word) : dir + "/" + word);
        program = program || word == "--";
    }
    const SimRun r = runRomsmithSim(arguments);
    EXPECT_EQ(r.exitStatus, 0) << r.err;  // the EPROM holds the image
    EXPECT_EQ(r.err.find("romsmith-sim:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FINISHED"), std::string::npos) << r.err;
    CardRun report;
    report.report = readText(dir + "/run.json");
    EXPECT_EQ(report.configBefore(0x00), 0x00427A7Au) << "the card as the dump gives it";
    // The image's 256 pages, less those the saved BIOS already held: not a blank EPROM.
    EXPECT_GT(report.reportNumber("pages_programmed"), 0u);
    EXPECT_LT(report.reportNumber("pages_programmed"), 256u);
}
