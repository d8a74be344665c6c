// The host options that romsmith and romsmith-sim take beside the program's
// own options: the card list, saving an EPROM, the backup folder, the run's
// report, the flash part, verifying the card and a dry run, and (romsmith on
// Linux) the virtual twin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/run.h"

namespace hostopts {

struct HostOptions {
    bool list = false;         // --list
    bool json = false;         // --json (with --list)
    std::string savePath;      // --save FILE
    std::string backupDir;     // --backup-dir DIR
    bool noBackup = false;     // --no-backup
    std::string reportPath;    // --report FILE
    std::string logPath;       // --log FILE: the run's console
    std::string twinDir;       // --twin DIR
    std::string flashPart;     // --flash-part NAME: the table entry to write with
    std::string slot;          // --slot [[DOMAIN:]BUS:]DEVICE.FUNCTION: the card by its PCI address
    bool flashParts = false;   // --flash-parts: print the table
    bool verify = false;       // --verify: compare the card with the image, write nothing
    bool dryRun = false;       // --dry-run: the whole run, the pages compared instead of written
    bool help = false;         // --help
    bool version = false;      // --version
};

// What a run does with the image the options give: write it, verify the
// card against it, or rehearse the write (--dry-run).
RunMode runModeFor(const HostOptions& options);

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

// Hands the card --slot names (checked by checkHostOptions) to the program's
// choice of card.
void noteCardSlot(const HostOptions& options, RunOptions& program);

// Takes the host options out of the program's arguments: every argument
// that begins with "--" and a letter, with its value, before the image's file
// name (a file name never begins with '-'); "--" itself is dropped. The
// value of a bare -d or -m, which is the next argument whatever it is, is left
// to the program. `extra` (may be empty) is asked first, as matchHostOption
// is, and may also answer 2: the argument is the program's, left in place.
// An unknown long option is a usage error before "--" (or anywhere, unless
// `afterDoubleDash`); after it, it is left to the program, which refuses it
// as a bad option. Returns false with `error` set for an unknown option, a
// missing value or options that do not go together; else the program's own
// arguments.
using ExtraOptionMatch = std::function<int(int argc, char** argv, int& i, std::string& error)>;
bool takeHostOptions(const std::vector<std::string>& arguments, const HostOptionSet& set,
                     const ExtraOptionMatch& extra, bool afterDoubleDash, HostOptions& options,
                     std::vector<std::string>& program, std::string& error);

}  // namespace hostopts
