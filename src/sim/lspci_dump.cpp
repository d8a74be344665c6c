#include "sim/lspci_dump.h"

#include <sstream>
#include <vector>

namespace sim {

namespace {

struct DumpEntry {
    LspciDevice device;
    int bytes = 0;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "OO: hh hh ...": the offset and the bytes; false for any other line.
bool parseDataLine(const std::string& line, DumpEntry& entry, std::string& problem) {
    if (line.size() < 4 || !isHex(line[0]) || !isHex(line[1]) || line[2] != ':' || line[3] != ' ') {
        return false;
    }
    const unsigned offset = std::stoul(line.substr(0, 2), nullptr, 16);
    std::istringstream bytes(line.substr(3));
    std::string token;
    unsigned index = 0;
    while (bytes >> token) {
        if (token.size() != 2 || !isHex(token[0]) || !isHex(token[1]) || offset + index > 0xFF) {
            problem = "bad byte \"" + token + "\"";
            return true;
        }
        entry.device.config[offset + index] = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
        ++index;
    }
    if (index != 16 || offset % 16 != 0) {
        problem = "a data line holds 16 bytes at a multiple of 16";
        return true;
    }
    entry.bytes += 16;
    return true;
}

}  // namespace

bool parseLspciDump(const std::string& text, std::optional<PciSlot> wanted, LspciDevice& device,
                    std::string& error) {
    std::vector<DumpEntry> entries;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::string problem;
        if (!entries.empty() && parseDataLine(line, entries.back(), problem)) {
            if (!problem.empty()) {
                error = "line " + std::to_string(number) + ": " + problem;
                return false;
            }
            continue;
        }
        DumpEntry entry;
        if (!parseSlot(line.substr(0, line.find(' ')), entry.device.slot)) {
            error = "line " + std::to_string(number) + ": neither a device line nor 16 bytes of data";
            return false;
        }
        entries.push_back(entry);
    }
    for (const DumpEntry& entry : entries) {
        if (!wanted || entry.device.slot == *wanted) {
            if (entry.bytes < 64) {
                error = "device " + slotText(entry.device.slot) + " has fewer than 64 bytes of data";
                return false;
            }
            device = entry.device;
            return true;
        }
    }
    error = wanted ? "no device " + slotText(*wanted) + " in the dump" : "no device in the dump";
    return false;
}

}  // namespace sim
