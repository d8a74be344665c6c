// The run's option values and the opened card's IDs, as at process start
// until the command line and the opened card fill them.
#pragma once

#include <cstdint>

// How many cards -d reaches (0 to 7); one further down the DeviceList is
// reached by its PCI address (--slot).
constexpr std::int32_t DEVICE_NUMBERS = 8;

struct RunOptions {
    const char* imagePath = nullptr;     // the argument itself, or null
    std::int32_t verbosity = 1;          // messages with threshold N show when >= N
    std::int32_t rawLoad = 0;            // -r: write the image exactly as read
    std::int32_t updateAll = 0;          // -a: program every page
    std::int32_t subsystemVendorId = 0;  // -s; 0 means not given
    std::int32_t subsystemBoardId = 0;   // -b; 0 means not given
    std::int32_t maxMemoryClock = 0;     // -m; 0 means not given
    std::uint32_t cardDeviceId = 0;      // from the opened card
    std::uint32_t cardVendorId = 0;      // from the opened card
    std::int32_t deviceNumber = 0;       // -d: index into the DeviceList, 0 to 7 (beyond 7 by --slot)
    std::int32_t forceLoad = 0;          // -&: write an image made for another card
    std::int32_t deviceNumberGiven = 0;  // 1 when -d chose the card (with more than one, it or --slot must)
    std::int32_t slotGiven = 0;          // 1 when --slot named the card by its PCI address
    std::uint16_t slotAddress = 0;       // that address, as the PCI BIOS writes one (bus, device, function)
};

// The verbosity a message needs to be shown. Errors, warnings, the option
// messages, the banner and "FINISHED" need none.
enum MessageLevel : std::int32_t {
    PROGRESS_MESSAGES = 1,  // reading the file, the BIOS versions, the programming header and marks
    BYTE_COUNT_MESSAGE = 2,  // the byte count of the file
    CHECKSUM_MESSAGE = 3,    // the checksum of the BIOS in place
};

// Whether the run's verbosity shows messages of `level`.
inline bool shown(const RunOptions& options, MessageLevel level) { return options.verbosity >= level; }
