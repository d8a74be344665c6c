// One boot of a QEMU guest whose PCI bus holds the virtual card served by
// romsmith-card: the guest's init prints every device's configuration space,
// runs the static romsmith once (when given an image) and prints what it
// said. The firmware's own log is kept: it says which option ROMs it ran.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/file_contents.h"

struct CardGuestRequest {
    std::string machine;               // the machine file romsmith-card serves
    std::string startingEprom;         // "" for the machine's own
    std::string image;                 // given to romsmith in the guest as image.bin, its last argument
    std::vector<std::string> hostOptions;  // the host's options (--list, --save FILE ...), first
    std::vector<std::string> options;  // romsmith's options, before the file name
    // Without an image, host options or options romsmith is not run.
    bool twinFirst = false;            // before the run, romsmith --twin twin (the directory comes back)
    std::vector<std::string> exports;  // files (shell globs, from /) whose contents come back after the run
    bool secondDisplay = true;         // false: the card is the guest's only display device
    bool trace = false;                // romsmith-card writes its trace
    bool placementLeftAlone = false;   // romsmith-card --processor any: the scheduler places QEMU and the server
    // A signal ("TERM", "HUP" ...) sent to romsmith once it has shown its
    // third page mark, while it writes the EPROM; "" for none.
    std::string signalDuringWrite;
    // romsmith's standard output and error into `head -c 10`, which ends
    // after the first ten bytes; the status comes back all the same.
    bool outputClosedEarly = false;
};

struct CardGuestRun {
    std::string skipReason;  // QEMU cannot run here at all
    std::string failure;     // the guest could not be prepared or did not run
    int processor = -1;      // where romsmith-card kept QEMU's processor and itself, when the test chose it
    std::string work;        // the directory with every file of the run
    std::string console;     // the serial console (QEMU's standard output)
    std::string firmwareLog; // what the guest's firmware (SeaBIOS) wrote to its debug port
    std::string serverErr;   // romsmith-card's standard error
    int serverStatus = -1;
    std::map<std::string, std::string> reports;  // "@@ key rest" lines
    std::vector<std::uint8_t> eprom;             // romsmith-card --save-eprom
    std::string reportJson;                      // romsmith-card --report
    std::string tracePath;                       // romsmith-card --trace, when asked for
    std::map<std::string, std::vector<std::uint8_t>> exported;  // file name -> contents
    std::string twinDir;                         // the twin made in the guest, unpacked here
};

CardGuestRun runCardGuest(const CardGuestRequest& request);

// The guest's configuration space of a slot ("0000:00:05.0") before or after
// the run, as 256 bytes; empty when the guest did not report it.
std::vector<std::uint8_t> guestConfig(const CardGuestRun& run, const std::string& when, const std::string& slot);

// The first 64 bytes of a function's configuration as the reports give them
// (`config_after`): two lower-case hex digits a byte.
std::string reportedConfig(const std::vector<std::uint8_t>& config);
// The guest slots that reported a configuration space.
std::vector<std::string> guestSlots(const CardGuestRun& run);

// What the firmware did with the boot VGA's option ROM: the line of its log
// after "Scan for VGA option rom" ("Running option rom at c000:0003" when it
// ran it); "" when there is none.
std::string vgaRomVerdict(const CardGuestRun& run);

