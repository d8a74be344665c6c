// What a host may follow of a card update and add to it: the card opened,
// the ROM read, a stand-in for the board's personal fields when the ROM in
// place is not valid, and the image about to be written (the page walk has
// its own sink, host_sink.h). No hooks: the run is as it always was.
#pragma once

#include <cstdint>

#include "eprom/part_identification.h"
#include "image/personalise.h"
#include "platform/pci_bios.h"

// Every member may be null.
struct RunHooks {
    void* context;
    // Once the card is open and its PCI IDs are read.
    void (*cardOpened)(void* context, std::int32_t deviceNumber, pciAddress address, std::uint32_t vendorId,
                       std::uint32_t deviceId);
    // Once the whole EPROM is read; `valid` when it passed the image checks.
    void (*romRead)(void* context, const std::uint8_t* rom, int valid);
    // Asked when an image is about to be personalised over a ROM in place that
    // is not valid: a BIOS whose personal fields stand in for the ROM's, or
    // null to keep the image's own where no option gives them.
    const std::uint8_t* (*romStandIn)(void* context, const PersonaliseInput& input);
    // The image about to be programmed (personalised already).
    void (*imageReady)(void* context, const std::uint8_t* image, std::int32_t length);
    // Once the part has answered the product-ID probe; `writtenAs` is the
    // table's entry the walk will write with, null when the run stops there.
    void (*partIdentified)(void* context, const PartIdentity& identity, const FlashPart* writtenAs);
    // Just before the card at `address` is opened, and once it is closed
    // again (also after a failed opening): what a host needs to put back
    // every register the opening and the window moved. cardClosed returns 0
    // when the card is left changed, which fails the run. Signals held
    // since the first store are taken once the card is closed.
    void (*cardOpening)(void* context, pciAddress address);
    int (*cardClosed)(void* context);
    // Just before the product-ID probe's first command store, the first store
    // a run makes into the EPROM. Returning 0 ends the run there, with nothing
    // stored (a signal came).
    int (*beforeProbe)(void* context);
    // Once before the page walk of a write, the image ready: the last moment
    // before a store at which the walk's row of marks has not begun.
    // `walkStores` is 1 when the walk will store (-a, or a page of the image
    // differs from the EPROM as read). Returning 0 ends the run there, with
    // nothing stored (the backup could not be kept, a signal came).
    int (*beforeWalk)(void* context, int walkStores);
    // After a write walk that stored: the whole EPROM read back (in the run's
    // ROM buffer), so that the host tells what the card holds now, not what
    // was meant to be written.
    void (*romReadBack)(void* context, const std::uint8_t* rom);
};
