/*
 * Produces the reference that a guest run is compared with. oracleMachine rewrites the served
 * machine file so that the simulated bus matches the one the guest reported, and runOracle runs
 * romsmith-sim on that text and collects its output, EPROM and report. The machine text names the
 * dump written beside it by path, so the work directory must last until runOracle returns.
 * reportField and withTimesMasked prepare texts for comparison.
 */
#include "oracle_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "guest_image.h"

namespace fs = std::filesystem;

namespace {

// Also used by oracleMachine, where the single quotes make a TOML literal string of the path.
std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

// "0000:00:05.0" -> "00:05.0"
std::string shortSlot(const std::string& slot) {
    return slot.size() > 5 && slot[4] == ':' ? slot.substr(5) : slot;
}

// Writes a heading and rows of 16 bytes per slot, labelled 00: to f0:. The inner loop relies on
// guestConfig returning 256 bytes or none; with none, only the heading is written.
void writeDump(const CardGuestRun& guest, const std::string& path) {
    std::ofstream dump(path);
    for (const std::string& slot : guestSlots(guest)) {
        const std::vector<std::uint8_t> config = guestConfig(guest, "before", slot);
        dump << shortSlot(slot) << " as the guest saw it\n";
        for (std::size_t row = 0; row < config.size(); row += 16) {
            char line[24];
            std::snprintf(line, sizeof line, "%02zx:", row);
            dump << line;
            for (std::size_t i = row; i < row + 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", config[i]);
                dump << line;
            }
            dump << "\n";
        }
    }
}

}  // namespace

std::string oracleMachine(const std::string& servedMachine, const CardGuestRun& guest, const std::string& work) {
    const std::string dump = work + "/guest-config.lspci";
    writeDump(guest, dump);
    std::string text = readText(servedMachine);
    std::string others;
    for (const std::string& slot : guestSlots(guest)) {
        const std::string place = shortSlot(slot);
        // The card sits at another slot in the guest than in the served file. Its entry is found
        // by function, the ".0" or ".1" left after five characters, and moved to the guest's slot.
        // The config line goes right under the slot to stay in the same [[device]] table.
        if (place.rfind(GUEST_DEVICE, 0) == 0) {
            const std::string served = "slot = \"" + std::string(SERVED_DEVICE) + place.substr(5) + "\"";
            const std::size_t at = text.find(served);
            if (at != std::string::npos) {
                text.replace(at, served.size(), "slot = \"" + place + "\"\nconfig = " + shellQuoted(dump));
            }
            // The card's functions must not also be appended as plain devices, even when the
            // served file has no entry for one.
            continue;
        }
        others += "\n[[device]]\nslot = \"" + place + "\"\nkind = \"plain\"\nconfig = " + shellQuoted(dump) + "\n";
    }
    return text + others;
}

// The command first changes into work/oracle, so its own files have relative names, while a
// startingEprom path must be absolute. Options before "--" go to romsmith-sim, those after it to
// the program.
OracleRun runOracle(const std::string& machine, const std::string& startingEprom, const std::string& image,
                    const std::vector<std::string>& hostOptions, const std::vector<std::string>& options,
                    const std::string& work) {
    OracleRun run;
    const std::string dir = work + "/oracle";
    run.dir = dir;
    fs::create_directories(dir);
    std::ofstream(dir + "/machine.toml") << machine;
    std::string command = "cd " + shellQuoted(dir) + " && " + shellQuoted(SIM_PROGRAM) + " --machine machine.toml";
    if (!startingEprom.empty()) command += " --eprom " + shellQuoted(startingEprom);
    command += " --save-eprom eprom.bin --report report.json";
    // Appended a piece at a time: GCC 12 at -O3 takes " " + a string for an
    // overlapping copy (-Wrestrict).
    for (const std::string& option : hostOptions) {
        command += ' ';
        command += shellQuoted(option);
    }
    command += " --";
    for (const std::string& option : options) {
        command += ' ';
        command += shellQuoted(option);
    }
    if (!image.empty()) {
        // Under the same name as in the guest, so messages that mention the file can match.
        fs::copy_file(image, dir + "/image.bin", fs::copy_options::overwrite_existing);
        command += " image.bin";
    }
    command += " >out 2>err";
    std::string ignored;
    run.status = runCommand(command, &ignored);
    run.out = readText(dir + "/out");
    run.err = readText(dir + "/err");
    run.eprom = readBytes(dir + "/eprom.bin");
    run.reportJson = readText(dir + "/report.json");
    // A non-zero status alone is no failure here, since it may be the result a caller wants to
    // compare; a missing or empty EPROM is.
    if (run.eprom.empty()) {
        run.failure = "romsmith-sim wrote no EPROM (status " + std::to_string(run.status) + "):\n" + run.err;
    }
    return run;
}

// A text search, not a JSON parser: it needs the exact `"key": ` spacing and looks no further than
// the first closing brace after the slot. Returns a quoted string without its quotes or a run of
// digits, and "" when the slot or key is absent.
std::string reportField(const std::string& json, const std::string& slot, const std::string& key) {
    const std::size_t device = json.find("\"slot\": \"" + slot + "\"");
    if (device == std::string::npos) return "";
    const std::size_t end = json.find('}', device);
    const std::size_t at = json.find("\"" + key + "\": ", device);
    if (at == std::string::npos || at > end) return "";
    // The 4 covers the key's two quotes, the colon and the space.
    std::size_t from = at + key.size() + 4;
    if (json[from] == '"') {
        ++from;
        return json.substr(from, json.find('"', from) - from);
    }
    return json.substr(from, json.find_first_not_of("0123456789", from) - from);
}

std::string withTimesMasked(const std::string& text) {
    // YYYYMMDD 'T' HHMMSS 'Z'
    const std::string shape = "ddddddddTddddddZ";
    std::string masked;
    std::size_t i = 0;
    while (i < text.size()) {
        // Starts as the length check, so the loop never reads past the end, and turns false at the
        // first mismatch. "a12345678T123456Z.bin" becomes "a<time>.bin"; elsewhere one character
        // is copied and the search moves on by one.
        bool time = i + shape.size() <= text.size();
        for (std::size_t k = 0; time && k < shape.size(); ++k) {
            const char c = text[i + k];
            time = shape[k] == 'd' ? (c >= '0' && c <= '9') : c == shape[k];
        }
        masked += time ? "<time>" : text.substr(i, 1);
        i += time ? shape.size() : 1;
    }
    return masked;
}
