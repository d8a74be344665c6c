// --list: every supported card in the program's own order, with the BIOS in
// place as the program reads it and whether the host lets it be written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostopts/bios_summary.h"
#include "hostopts/card_eprom_read.h"

namespace hostopts {

// Why the host would refuse to write the card, or "" when it may be written.
// It writes nothing and prints nothing.
using WriteVerdict = std::function<std::string(const ListedCard&)>;

struct CardListing {
    ListedCard card;
    std::optional<BiosSummary> bios;  // nothing when the EPROM could not be read
    std::optional<PartIdentity> part; // the flash part's answer, when the EPROM was read
    std::string notWritableReason;    // "" when writable
    std::optional<std::string> soundBackup;  // the newest backup of the card whose BIOS passes its checks
};

// Reads every card's EPROM (only those the verdict lets be written: reading
// moves registers, which are put back) and asks each part its product ID.
// Only the probe's commands are stored; the bytes of a part that took them
// as data are stored back as they were, and such a card is not writable.
std::vector<CardListing> collectCardListings(CardAccess& access, const WriteVerdict& verdict);

std::string cardListText(const std::vector<CardListing>& listings);
std::string cardListJson(const std::vector<CardListing>& listings);

// The same for card `onlyCard` (its place in the list) alone, or for every
// card when it is -1: no other card is read (--list --slot).
std::vector<CardListing> collectCardListings(CardAccess& access, const WriteVerdict& verdict, int onlyCard);

// Prints the list (text or JSON) on standard output, of card `onlyCard`
// alone when it is 0 or more; exit status 0 with at least one card, 1 with
// none. A card from the ninth on has no -d number: its line says to choose
// it by --slot.
// `backupFolder` ("" for none) is where each card's sound backup is looked for.
int printCardList(CardAccess& access, bool json, const WriteVerdict& verdict, int onlyCard = -1,
                  const std::string& backupFolder = "");

}  // namespace hostopts
