// The run's option values and the opened card's IDs.
#pragma once

#include <cstdint>

struct RunOptions {
    const char* imagePath;           // the argument itself, or null
    std::int32_t verbosity;          // messages with threshold N show when >= N
    std::int32_t rawLoad;            // -r: write the image exactly as read
    std::int32_t updateAll;          // -a: program every page
    std::int32_t subsystemVendorId;  // -s; 0 means not given
    std::int32_t subsystemBoardId;   // -b; 0 means not given
    std::int32_t maxMemoryClock;     // -m; 0 means not given
    std::uint32_t cardDeviceId;      // from the opened card
    std::uint32_t cardVendorId;      // from the opened card
    std::int32_t deviceNumber;       // -d: index into the DeviceList, 0 to 7
    std::int32_t forceLoad;          // -&: write an image made for another card
};

extern RunOptions runOptions;
