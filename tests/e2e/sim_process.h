// Runs the romsmith-sim binary as a child process and collects what it did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/file_contents.h"

struct SimRun {
    int exitStatus = -1;  // -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Runs romsmith-sim with `arguments` (its own options first, then the
// program's), standard input closed.
SimRun runRomsmithSim(const std::vector<std::string>& arguments);
// The same with the child's address space limited to `addressSpaceBytes`
// (ulimit -v), so that a read without a bound fails instead of filling the
// memory. AddressSanitizer reserves terabytes up front: there the limit is
// left out and the refusal alone shows that the read stopped.
SimRun runRomsmithSimWithin(std::size_t addressSpaceBytes, const std::vector<std::string>& arguments);

// Runs `binary` the same way. With `oneLog` standard output and standard
// error go to one file, as `> log 2>&1` sends them, and `out` holds it.
SimRun runBinary(const std::string& binary, const std::vector<std::string>& arguments, bool oneLog = false);

// What a child meets besides its arguments: a file size limit (ulimit -f,
// in bytes), a reader of its standard output that keeps only the first
// bytes and then closes the pipe, as `| head -c N` does, signals its parent
// left ignored (as nohup leaves SIGHUP), and a signal that the kernel sends
// it the moment it makes a file in a folder (dnotify, the folder watched
// from before the child starts), as one would come while it writes there.
struct ChildSurroundings {
    std::size_t fileSizeLimit = 0;  // 0: none
    bool stdoutIntoClosedPipe = false;
    std::size_t stdoutBytesRead = 0;
    bool stderrIntoPipe = false;  // standard error into the same pipe, as 2>&1 sends it
    std::vector<int> ignoredSignals{};
    std::string signalledFolder{};  // "": none
    int signalOnFileMade = 0;
};
SimRun runBinaryIn(const ChildSurroundings& surroundings, const std::string& binary,
                   const std::vector<std::string>& arguments);

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
