#include "run_fixture.h"

#include <filesystem>
#include <fstream>

#include "support/capture.h"
#include "support/program_texts.h"

const std::string kHeader = "Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n";

std::string programPath(const std::string& path) {
    return std::filesystem::relative(path, std::filesystem::current_path()).string();
}

// Each search starts again at the front, so `dir` must not itself contain "%dir", or the loop
// would not end.
std::string withDir(std::string text, const std::string& dir) {
    for (auto at = text.find("%dir"); at != std::string::npos; at = text.find("%dir")) text.replace(at, 4, dir);
    return text;
}

std::string samplePath(const std::string& name) {
    return programPath(std::string(ROMSMITH_SOURCE_DIR) + "/samples/" + name);
}

std::vector<std::uint8_t> sample(const std::string& name) { return readBytes(samplePath(name)); }

std::vector<std::uint8_t> defaultEprom() {
    std::string path = makeTempDir() + "/eprom.bin";
    runRomsmithSim({"--save-eprom", path, "--", "-?"});
    return readBytes(path);
}

namespace {

// The entry runs from its slot key to the next '}', so keys printed before the slot are not in it.
std::string deviceEntry(const std::string& report, const std::string& slot) {
    auto at = report.find("\"slot\": \"" + slot + "\"");
    if (at == std::string::npos) return {};
    auto end = report.find('}', at);
    return report.substr(at, end - at);
}

// The lowest address is the least significant byte, so the loop goes from byte 3 down: 7A 7A 42 00
// gives 0x00427A7A. 128 digits are 64 bytes, so offset may be at most 0x3C; beyond that substr or
// stoul throws. A missing key gives 0.
std::uint32_t dwordFromHex(const std::string& entry, const std::string& key, std::uint8_t offset) {
    auto at = entry.find("\"" + key + "\": \"");
    if (at == std::string::npos) return 0;
    std::string hex = entry.substr(at + key.size() + 5, 128);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | std::stoul(hex.substr((offset + i) * 2, 2), nullptr, 16);
    return value;
}

}  // namespace

std::uint32_t CardRun::configBefore(std::uint8_t offset) const {
    return dwordFromHex(deviceEntry(report, "01:00.0"), "config_before", offset);
}

std::uint32_t CardRun::configAfter(std::uint8_t offset) const {
    return dwordFromHex(deviceEntry(report, "01:00.0"), "config_after", offset);
}

// A missing key gives all ones, not 0, so a check for a zero counter cannot pass by accident.
std::uint64_t CardRun::reportNumber(const std::string& key) const {
    auto at = report.find("\"" + key + "\": ");
    return at == std::string::npos ? ~0ull : std::stoull(report.substr(at + key.size() + 4));
}

CardRun runOnCard(const std::vector<std::uint8_t>& eprom, const std::vector<std::string>& programArguments,
                  const std::string& machineText, const std::vector<std::string>& hostArguments,
                  const ChildSurroundings* surroundings) {
    std::string directory = makeTempDir();
    std::string epromIn = directory + "/eprom-in.bin";
    std::string epromOut = directory + "/eprom-out.bin";
    std::string report = directory + "/report.json";
    writeBytes(epromIn, eprom);
    std::vector<std::string> arguments{"--eprom", epromIn, "--save-eprom", epromOut, "--report", report};
    if (!machineText.empty()) {
        std::string machine = directory + "/machine.toml";
        std::ofstream(machine) << machineText;
        arguments.insert(arguments.end(), {"--machine", machine});
    }
    arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
    arguments.push_back("--");
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    CardRun result;
    result.run = surroundings != nullptr ? runBinaryIn(*surroundings, ROMSMITH_SIM_BINARY, arguments)
                                         : runRomsmithSim(arguments);
    result.epromAfter = readBytes(epromOut);
    result.report = readText(report);
    return result;
}
