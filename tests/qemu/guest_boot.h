// Boots a QEMU guest on Debian's kernel with an initramfs that runs the
// platform check and romsmith, and collects what it printed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest_image.h"

struct GuestRun {
    std::string skipReason;               // set when this machine cannot run QEMU at all
    std::string failure;                  // set when the guest could not be prepared or booted
    std::string console;                  // everything on the serial console
    std::map<std::string, std::string> reports;  // "@@ key rest" lines: key -> rest
    std::vector<std::uint8_t> sharedMemory;      // the ivshmem backing file afterwards
    std::vector<std::uint8_t> romImage;          // the VGA's romfile, also romsmith's image
    std::string sharedMemoryText;                // what the guest was told to store
};

// Boots once; later calls return the same run.
const GuestRun& guestRun();
