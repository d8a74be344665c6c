// The files a run reads and writes, checked together before anything
// touches a card: each output can be written where it is named, and no file
// is both an input and an output (or two outputs) of the run.
#pragma once

#include <string>
#include <vector>

#include "files/path_checks.h"
#include "hostopts/host_options.h"

namespace hostopts {

struct RunPaths {
    std::vector<files::NamedPath> inputs;
    std::vector<files::NamedPath> outputs;        // regular files, replaced when there
    std::vector<files::NamedPath> outputFolders;  // folders made when missing
    std::string backupFolder;                     // --backup-dir, checked as a backup folder
};

// The host options' files (--report, --save, --twin, --backup-dir) and the
// program's arguments that name files (the image). The runner's default
// backup folder is checked (and made with its parents) at the backup.
RunPaths hostRunPaths(const HostOptions& options, const std::vector<std::string>& programArguments);

// A one-line refusal ("cannot write FILE: it is a FIFO, not a regular file",
// "cannot read IMAGE: it is a FIFO, not a regular file", "cannot keep
// backups in DIR: ...",
// "--report names the same file as the image (x.rom); name another file"),
// or "" when every path will do.
std::string runPathsProblem(const RunPaths& paths);

// The output `option` when it can be written and names no other file of the
// run: a report of a refused command line may still go there. "" otherwise.
std::string soundOutput(const RunPaths& paths, const std::string& option);

}  // namespace hostopts
