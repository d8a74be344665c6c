// The oracle of a boot disk's run: romsmith-sim on the machine the guest's
// firmware made of the served machine (its functions at the guest's slots
// with the configuration the disk's program found, every other function of
// bus 0 a plain one), with the same image, options and starting EPROM; its
// standard output and standard error into one console, as a PC's screen
// shows them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BootdiskOracle {
    std::string failure;
    std::string dir;
    int status = -1;
    std::string console;
    std::vector<std::uint8_t> eprom;
    std::string reportJson;
    std::string backupPath;  // the one file of its backup folder, "" when none
};

// `devices`: the served machine's devices and the guest's ("01:00", "00:05").
// `dump`: the lspci text of the functions as the disk's program found them.
std::string oracleMachineText(const std::string& servedMachine,
                              const std::vector<std::pair<std::string, std::string>>& devices,
                              const std::string& dump);

// In `work`/`name`, with `backupDir` as its backup folder ("": one of its own).
BootdiskOracle runBootdiskOracle(const std::string& machineText, const std::string& startingEprom,
                                 const std::string& image, const std::vector<std::string>& options,
                                 const std::string& work, const std::string& name = "oracle",
                                 const std::string& backupDir = "");
