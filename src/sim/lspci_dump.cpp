/*
 * Turns the text of an lspci hex dump into the configuration bytes of one device. parseLspciDump
 * walks the lines once and offers them to parseDataLine, which adds data to the latest entry; a
 * line that is no data line must open a new entry with its slot. A device is chosen only when the
 * whole text has parsed, so a malformed line fails the dump even when it belongs to another
 * device.
 */
#include "sim/lspci_dump.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace sim {

namespace {

struct DumpEntry {
    LspciDevice device;
    // Data bytes taken so far, which is also the offset the next data line must carry.
    int bytes = 0;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "OO: hh hh ...": the offset and the bytes; false for any other line. The
// offset has three digits past 0xFF (lspci -xxxx), where only the order is
// checked: a function here has 256 bytes of configuration space.
bool parseDataLine(const std::string& line, DumpEntry& entry, std::string& problem) {
    const std::size_t colon = line.find(':');
    // A device line such as "01:00.0 ..." also has its colon at index 2, but no space after it, so
    // it is left to the slot parser.
    if (colon < 2 || colon > 3 || line.size() < colon + 2 || line[colon + 1] != ' ' ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isHex)) {
        return false;
    }
    const unsigned offset = std::stoul(line.substr(0, colon), nullptr, 16);
    if (offset != static_cast<unsigned>(entry.bytes)) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02x", static_cast<unsigned>(entry.bytes));
        problem = "offset " + line.substr(0, colon) + " out of order: " + expected + " comes next";
        // True means the line was meant as data, good or bad; the caller tells the two apart by
        // `problem`.
        return true;
    }
    std::istringstream bytes(line.substr(colon + 1));
    std::string token;
    unsigned index = 0;
    while (bytes >> token) {
        if (token.size() != 2 || !isHex(token[0]) || !isHex(token[1]) || index >= 16) {
            problem = "bad byte \"" + token + "\"";
            return true;
        }
        // Bytes past the 256 are still checked for form, then dropped.
        if (offset + index < entry.device.config.size()) {
            entry.device.config[offset + index] = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
        }
        ++index;
    }
    if (index != 16) {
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
        // Blank lines count too, so that the number in a message matches the text.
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
            // Checked for the chosen device alone, so a short entry elsewhere does not fail the
            // dump.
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
