// A boot disk's image file read back for --extract: a regular file only
// (a directory, a device or a pipe is refused before it is read), and no
// more of it than the largest disk romsmith-bootdisk makes, so that a whole
// stick copied with dd, or an endless device, never fills the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootdisk/disk_layout.h"

namespace bootdisk {

// The largest disk the builder makes: a boot program of the most sectors
// the boot sector can count, and every region behind it.
constexpr std::uint64_t MAX_DISK_SECTORS = 1 + 0xffff + 1 + IMAGE_LIMIT / SECTOR_SIZE + BACKUP_SECTORS +
                                           RUN_RECORD_SECTORS + LOG_SECTORS + PCI_SNAPSHOT_SECTORS + 1 +
                                           BACKUP_SECTORS;

// False with `error` set (the path and why) when the file cannot be read.
bool readDiskFile(const std::string& path, std::vector<std::uint8_t>& disk, std::string& error);

}  // namespace bootdisk
