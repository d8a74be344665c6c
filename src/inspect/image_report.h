// What the inspector finds in one image file: every field the program reads,
// both checksum rules, the entry a PC calls and the PCI data structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "inspect/entry_jump.h"
#include "inspect/pci_data_structure.h"

enum class LoadState {
    Loaded,      // the program's own load took the file
    TooBig,      // the program refuses it as longer than 64 KB; the report shows it all the same
    Unreadable,  // it could not be opened or read: nothing else is known
};

// The PCI expansion-ROM rule: the length byte at offset 2 gives the image
// length in 512-byte units, and those bytes add up to 0 modulo 256.
enum class PciRomRule { Holds, Fails, NoLength, FileShorter };

struct PciRomChecksum {
    std::uint8_t lengthUnits;
    std::int32_t length;   // lengthUnits * 512
    std::uint8_t sum;      // of the first `length` bytes; meaningful for Holds and Fails
    PciRomRule state;
};

struct ImageReport {
    std::string path;
    LoadState load;
    std::int64_t length;              // bytes of the file (a file may hold far more than 2 GB)
    std::vector<std::uint8_t> bytes;  // the file, then zeros up to at least 64 KB, as the program holds it
    bool signature;
    std::uint8_t checksumByte;        // byte 6 as found
    std::uint8_t neededChecksumByte;  // what byte 6 must hold for the first 32 KB to add up to 0
    bool checksumPasses;
    PciRomChecksum pciRom;
    std::uint8_t versionMajor;
    std::uint8_t versionMinor;
    std::uint8_t memoryClock;
    std::uint16_t subsystemVendorId;
    std::uint16_t subsystemBoardId;
    std::uint16_t pciVendorId;        // at 0x84, where the program reads it
    std::uint16_t pciDeviceId;        // at 0x86
    const char* chipName;             // the supported chip with these IDs, or null
    PciDataStructure pcir;
    bool pcirAgreesWithFixedIds;      // its vendor and device equal those at 0x84 and 0x86
    bool pcirLengthAgreesWithHeader;  // its image length equals the length byte at offset 2
    EntryJump entry;                  // the jump at offset 3 that a PC's firmware calls
    bool passes;                      // what the program accepts: signature and checksum
    bool verdictPasses;               // passes, is made for a supported chip, and a PC would start with it
};

// Describes the first `length` bytes of `bytes` (the file as read, padded
// with zeros to at least 64 KB).
ImageReport describeImage(std::vector<std::uint8_t> bytes, std::int64_t length, LoadState load);

// Loads the file with the program's own loader (which prints its own
// messages) and describes it. A FIFO or a socket is not opened (it could
// wait for good): it is unreadable, after a line that says so.
ImageReport inspectImageFile(MessageSink& messages, const std::string& path);

// The PCI expansion-ROM rule over the file's first `length` bytes.
PciRomChecksum pciRomChecksum(const std::uint8_t* bytes, std::int32_t length);

// The name of the supported chip that the image's PCI IDs (0x84, 0x86)
// name, so that romsmith writes it to such a card without -&; or null.
const char* supportedChipName(const std::uint8_t* image);
