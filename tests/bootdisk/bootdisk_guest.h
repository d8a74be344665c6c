// One boot of a QEMU guest from a disk that romsmith-bootdisk made, on
// QEMU's own firmware (SeaBIOS), with the virtual card(s) served by
// romsmith-card: the serial console, the exit status the program sent out
// through isa-debug-exit, the EPROM and the server's report afterwards, and
// what romsmith-bootdisk --extract gets back from the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/file_contents.h"

struct BootdiskRequest {
    std::string machine;                 // the machine file romsmith-card serves
    std::vector<std::string> functions;  // romsmith-card --function; none: the first card and its companion
    std::string startingEprom;           // "" for the machine's own
    std::string image;                   // goes onto the disk as image.bin
    std::vector<std::string> options;    // romsmith's options on the disk
    bool screen = false;                 // QEMU's standard VGA with its BIOS as the display; the text
                                         // screen is read at the end (no isa-debug-exit then)
    bool attended = false;               // the disk asks before it writes ...
    std::string answer;                  // ... and this key (QEMU's name for it) is pressed then
    bool readOnlyDisk = false;           // the disk refuses every write (on virtio, as QEMU allows; a
                                         // floppy write-protected; the iSCSI target's read-only LUN)
    std::string existingDisk;            // boot this disk (a copy of it) instead of a new one
    bool floppy = false;                 // a 1.44 MB floppy (--floppy) in QEMU's floppy drive
    bool forceChs = false;               // the disk built to take the CHS path (--debug-chs)
    std::string chsGeometry;             // the IDE drive's geometry for the firmware ("cyls=2,heads=1,secs=63")
    std::size_t cutToSectors = 0;        // the disk cut to its first N sectors before the boot (0: whole)
    std::string screenText;              // with `screen`: the boot stops where the screen shows this
    std::vector<std::string> diskOptions;  // romsmith-bootdisk's own options besides those above (--network)
    // Booted from the network instead of a drive: the NIC's iPXE on QEMU's
    // restricted user network gets its address and a script from QEMU's DHCP
    // and TFTP, and attaches the disk over iSCSI from a tgtd of the run's own
    // on 127.0.0.1, reached through a forward from 10.0.2.100:3260 (one relay
    // for each connection).
    bool network = false;
    std::string ownDisk;                 // the PC's own disk (an IDE drive), booted after the network
    std::string lastLine = "romsmith: remove the disk and press a key to restart\n";  // what a finished run shows last
};

struct BootdiskRun {
    std::string skipReason;
    std::string failure;
    std::string work;
    std::string serial;
    int programStatus = -1;  // as the program sent it out (from the report on the screen case)
    std::string serverErr;
    std::vector<std::uint8_t> eprom;  // romsmith-card --save-eprom
    std::string cardReportJson;       // romsmith-card --report
    std::string extracted;            // the directory romsmith-bootdisk --extract filled
    int extractStatus = -1;
    std::string extractErr;
    std::vector<std::string> screenRows;  // the 25 rows of the text screen, trailing blanks cut
    std::string screendump;               // the PPM of the monitor's screendump
    std::string monitorLog;               // what the monitor said to the last command
    int qemuStatus = -1;                  // QEMU's own exit status as romsmith-card names it
};

BootdiskRun runBootdiskGuest(const BootdiskRequest& request);

