// What a run left on a boot disk, back out: the backup of the EPROM taken
// before the first store, the run's report (the JSON of --report) and the
// console log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostopts/run_record.h"

namespace bootdisk {

struct ExtractedRun {
    bool ended = false;                // the run reached its end
    bool backupKept = false;
    std::vector<std::uint8_t> backup;  // when backupKept
    // The disk's newest sound backup of a card (a ROM that passed the checks,
    // kept from run to run), when it has one.
    std::vector<std::uint8_t> soundBackup;
    std::string log;
    hostopts::RunRecord record;        // the report's fields
    int exitStatus = 0;
    std::string pciConfig;             // the PCI functions as the run found them, as lspci -xxx prints them
};

// False with `error` set when the disk holds no run.
bool readRun(const std::vector<std::uint8_t>& disk, ExtractedRun& run, std::string& error);

// Writes backup.bin (when kept), report.json, console.log, pci-config.lspci
// (the functions of bus 0 as the run found them) and sound-backup.bin (the
// disk's sound backup, when it is not backup.bin's copy) into `directory`
// (made when missing; no file there is overwritten). The report names the
// backup by its path there. Exit status 0, or 1 after a message on stderr.
int extractRun(const std::string& diskPath, const std::string& directory);

}  // namespace bootdisk
