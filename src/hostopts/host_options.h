// The host options that romsmith and romsmith-sim take before the program's
// own options: the card list, saving an EPROM, the backup folder, the run's
// report and (romsmith on Linux) the virtual twin.
#pragma once

#include <string>

namespace hostopts {

struct HostOptions {
    bool list = false;         // --list
    bool json = false;         // --json (with --list)
    std::string savePath;      // --save FILE
    std::string backupDir;     // --backup-dir DIR
    bool noBackup = false;     // --no-backup
    std::string reportPath;    // --report FILE
    std::string twinDir;       // --twin DIR
    bool help = false;         // --help
    bool version = false;      // --version
};

// Which options a program takes: romsmith-sim has no twin and its own
// --report and --help. Where backups go by default is the runner's
// (RunnerParts::defaultBackupFolder), not an option's.
struct HostOptionSet {
    bool twin = false;
    bool reportAndHelp = true;
};

// Matches argv[i] (and its value, advancing i) against the host options.
// 1 when matched, 0 when it is none of them, -1 with `error` set when its
// value is missing.
int matchHostOption(int argc, char** argv, int& i, const HostOptionSet& set, HostOptions& options,
                    std::string& error);

// Refuses combinations that make no sense; false with `error` set.
bool checkHostOptions(const HostOptions& options, std::string& error);

// Reads romsmith's host options from argv[1] on: they end at the first
// argument that is not a long option, or after "--". Returns the index of the
// first program argument, or -1 with `error` set for a usage error.
int parseHostOptions(int argc, char** argv, const HostOptionSet& set, HostOptions& options, std::string& error);

}  // namespace hostopts
