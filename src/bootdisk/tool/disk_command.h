// The command a boot disk will run, checked when the disk is made, with the
// program's own option reader and image checks: a disk is never written for
// a command line or an image that the program would refuse once booted. Of
// the host options the disk takes those that need no file system
// (--flash-part, --verify, --dry-run); they run on the disk as in romsmith.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"

namespace bootdisk {

struct DiskCommand {
    std::vector<std::string> programOptions;  // romsmith's own options, in order, before the name
    RunMode mode = RunMode::Write;            // --verify, --dry-run
    std::string flashPart;                    // --flash-part NAME, "" for none
};

struct DiskCommandCheck {
    int status = 0;      // 0: the program takes it; else the status it would end with
    std::string says;    // what the program (or the host option reader) said then
};

// Reads `options` (what follows the image on romsmith-bootdisk's command
// line) into `command`, and runs the program's command line reader and its
// checks of `image` (the file's bytes, given to the program as `imageName`)
// in a child process, as the disk's program would run them before it looks
// for a card.
DiskCommandCheck checkDiskCommand(const std::vector<std::string>& options, const std::string& imageName,
                                  const std::vector<std::uint8_t>& image, DiskCommand& command);

}  // namespace bootdisk
