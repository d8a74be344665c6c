// Reading one listed card's whole EPROM the way a run does (opening, EPROM
// window, readRom, closing), then putting every register back as found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card/card_access.h"
#include "eprom/part_identification.h"
#include "platform/pci_bios.h"

namespace hostopts {

// A supported card of the program's list.
struct ListedCard {
    int index = 0;  // the -d number
    pciAddress address = 0;
    std::string slot;  // "BB:DD.F"
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    const char* chipName = "";
};

// "BB:DD.F" of a PCI location, hexadecimal as lspci writes it.
std::string slotText(pciAddress address);

// The PCI BIOS initialised (once per `access`) and every card of its DeviceList.
std::vector<ListedCard> listedCards(CardAccess& access);

enum class EpromRead {
    done,           // `eprom` holds the 64 KB; every register put back
    notOpened,      // the opening failed (its message printed); nothing read
    windowRefused,  // the window could not be opened or mapped; nothing read
};

struct EpromReadResult {
    EpromRead outcome = EpromRead::notOpened;
    bool registersRestored = true;  // false: some register did not read back as found
    PartIdentity part{};            // the flash part's answer to the product-ID command (when done)
};

// Reads the whole EPROM, then asks the part for its product ID (command
// stores only: they change no byte of a flash part, and a part that takes
// them as data has the bytes they changed stored back as read before).
EpromReadResult readCardEprom(CardAccess& access, const ListedCard& card, std::vector<std::uint8_t>& eprom);

}  // namespace hostopts
