/*
 * Turns a served machine file and an lspci dump into the text of a simulated machine, then runs
 * romsmith-sim on that text and gathers what the run leaves behind. The machine text names the
 * dump by its path only, so the dump must stay in place until the simulator has run. Each run
 * works in a folder of its own, while the backup folder may be shared with earlier runs.
 */
#include "bootdisk_oracle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bootdisk_guest.h"
#include "guest_image.h"

namespace fs = std::filesystem;

namespace {

// Serves for shell words and for the config strings of the machine text alike. Nothing is escaped,
// so the text must hold no single quote.
std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

// The slots of the dump's functions, from their header lines.
std::vector<std::string> dumpSlots(const std::string& dump) {
    std::vector<std::string> slots;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        // A header such as "00:05.0 VGA" passes and gives "00:05.0"; a hex row such as "00: 86 80"
        // has no dot at index 5.
        if (line.size() > 8 && line[2] == ':' && line[5] == '.') slots.push_back(line.substr(0, 7));
        start = end + 1;
    }
    return slots;
}

// A folder that does not exist yet counts as empty.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    }
    return files;
}

}  // namespace

std::string oracleMachineText(const std::string& servedMachine,
                              const std::vector<std::pair<std::string, std::string>>& devices,
                              const std::string& dump) {
    std::string text = readText(servedMachine);
    std::string others;
    for (const std::string& slot : dumpSlots(readText(dump))) {
        bool served = false;
        for (const auto& [machineDevice, guestDevice] : devices) {
            if (slot.rfind(guestDevice, 0) != 0) continue;
            // With 01:00 mapped to 00:05, the dump's slot 00:05.1 looks for slot = "01:00.1" in
            // the machine file.
            const std::string line = "slot = \"" + machineDevice + slot.substr(5) + "\"";
            const std::size_t at = text.find(line);
            if (at != std::string::npos) {
                text.replace(at, line.size(), "slot = \"" + slot + "\"\nconfig = " + shellQuoted(dump));
                served = true;
            }
        }
        // Also reached by a function of a mapped device that the machine file does not list.
        if (!served) {
            others += "\n[[device]]\nslot = \"" + slot + "\"\nkind = \"plain\"\nconfig = " + shellQuoted(dump) + "\n";
        }
    }
    return text + others;
}

BootdiskOracle runBootdiskOracle(const std::string& machineText, const std::string& startingEprom,
                                 const std::string& image, const std::vector<std::string>& options,
                                 const std::string& work, const std::string& name, const std::string& backupDir) {
    BootdiskOracle oracle;
    oracle.dir = work + "/" + name;
    const std::string backups = backupDir.empty() ? oracle.dir + "/backups" : backupDir;
    fs::create_directories(oracle.dir);
    std::ofstream(oracle.dir + "/machine.toml") << machineText;
    fs::copy_file(image, oracle.dir + "/image.bin", fs::copy_options::overwrite_existing);
    // The command changes folder first, so the paths given to it must not be relative to the
    // caller's.
    std::string command = "cd " + shellQuoted(oracle.dir) + " && " + shellQuoted(SIM_PROGRAM) + " --machine machine.toml";
    if (!startingEprom.empty()) command += " --eprom " + shellQuoted(startingEprom);
    command += " --save-eprom eprom.bin --report report.json --backup-dir " + shellQuoted(backups) + " --";
    for (const std::string& option : options) {
        command += ' ';
        command += shellQuoted(option);
    }
    command += " image.bin >console 2>&1";
    std::string ignored;
    // Listed before the run, because a shared folder already holds the backups of earlier runs.
    const std::vector<std::string> before = filesIn(backups);
    oracle.status = runCommand(command, &ignored);
    oracle.console = readText(oracle.dir + "/console");
    // The host's pointer from the program's usage to its host options: the
    // disk has no host options to show, so it prints no such line.
    const std::string hostOptionsPointer = "romsmith: --help shows the host options too";
    if (const std::size_t at = oracle.console.find(hostOptionsPointer); at != std::string::npos) {
        oracle.console.erase(at, oracle.console.find('\n', at) + 1 - at);
    }
    oracle.eprom = readBytes(oracle.dir + "/eprom.bin");
    oracle.reportJson = readText(oracle.dir + "/report.json");
    // The run's own backup: the file the run added to the folder.
    for (const std::string& file : filesIn(backups)) {
        if (std::find(before.begin(), before.end(), file) == before.end()) oracle.backupPath = file;
    }
    // Only a missing EPROM is a failure here; a nonzero status alone is left for the caller to
    // compare.
    if (oracle.eprom.empty()) {
        oracle.failure = "romsmith-sim wrote no EPROM (status " + std::to_string(oracle.status) + "):\n" + oracle.console;
    }
    return oracle;
}
