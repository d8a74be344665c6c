// romsmith-bootdisk's command line: the disk to make (image, the program's
// options, the output file, and how the disk behaves) or a disk to read
// back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bootdisk {

struct BootdiskOptions {
    bool help = false;
    bool version = false;
    std::string extractDisk;              // --extract DISK DIR
    std::string extractDirectory;
    std::string image;                    // IMAGE
    std::vector<std::string> programOptions;  // the program's options, in order
    std::string output;                   // -o FILE
    bool unattended = false;              // --unattended
    bool network = false;                 // --network
    std::uint32_t debugExitPort = 0;      // --debug-exit PORT
    bool floppy = false;                  // --floppy
    bool debugChs = false;                // --debug-chs
};

// False with `error` set for a command line that makes no sense.
bool parseBootdiskOptions(int argc, char** argv, BootdiskOptions& options, std::string& error);

extern const char* const BOOTDISK_USAGE;

}  // namespace bootdisk
