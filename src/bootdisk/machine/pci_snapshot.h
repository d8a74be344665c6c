// The PCI functions of bus 0 as the firmware left them, through the PCI
// BIOS, put on the disk for romsmith-bootdisk --extract.
#pragma once

#include <cstdint>

namespace bootdisk {

void keepPciSnapshot(std::uint32_t lba);

}  // namespace bootdisk
