// A boot disk's bytes: the boot sector with the program's size filled in,
// the program, the settings sector, the image, and room for what a run
// leaves (backup, record, console log), zeroed; a stick's image with one
// partition over it, or a 1.44 MB floppy with its BIOS parameter block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootdisk/disk_layout.h"

namespace bootdisk {

struct DiskContents {
    std::vector<std::uint8_t> bootSector;  // 512 bytes
    std::vector<std::uint8_t> program;
    std::string imageName;                 // the name the program is given
    std::vector<std::uint8_t> image;
    std::vector<std::string> options;      // the program's options, before the name
    std::uint32_t flags = 0;
    std::uint32_t debugExitPort = 0;
    std::string flashPart;                 // --flash-part NAME, "" for none
    bool floppy = false;                   // a 1.44 MB floppy with its parameter block, else a stick's image
    bool forceChs = false;                 // the loader and the disk's transfers take the CHS path (tests)
};

// False with `error` set when the contents do not fit the layout.
bool buildDiskImage(const DiskContents& contents, std::vector<std::uint8_t>& disk, std::string& error);

// The settings sector of a disk that buildDiskImage made; false when the
// bytes hold none.
bool readDiskSettings(const std::vector<std::uint8_t>& disk, DiskSettings& settings);

}  // namespace bootdisk
