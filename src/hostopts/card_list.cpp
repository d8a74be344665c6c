#include "hostopts/card_list.h"

#include <cstdio>
#include <string>

#include <ctime>

#include "app/run_options.h"
#include "common/message_sink.h"
#include "hostopts/backup_folder.h"
#include "hostopts/flash_part_text.h"
#include "hostopts/json_fields.h"
#include "hostopts/run_signals.h"
#include "common/fact_text.h"
#include "common/json_vocabulary.h"

namespace hostopts {

std::vector<CardListing> collectCardListings(CardAccess& access, const WriteVerdict& verdict, int onlyCard) {
    std::vector<CardListing> listings;
    for (const ListedCard& card : listedCards(access)) {
        if (onlyCard >= 0 && card.index != onlyCard) continue;
        CardListing listing{card, std::nullopt, std::nullopt, verdict(card), std::nullopt};
        std::vector<std::uint8_t> eprom;
        if (listing.notWritableReason.empty()) {
            const EpromReadResult read = readCardEprom(access, card, eprom);
            if (read.outcome == EpromRead::done) {
                listing.bios = summariseBios(eprom);
                listing.part = read.part;
                // The run refuses such a part, --flash-part or not.
                if (read.part.arrayChanged) {
                    listing.notWritableReason = "the flash part takes the product-ID commands as data";
                }
            }
        }
        listings.push_back(listing);
    }
    return listings;
}

std::vector<CardListing> collectCardListings(CardAccess& access, const WriteVerdict& verdict) {
    return collectCardListings(access, verdict, -1);
}

namespace {

std::string biosText(const std::optional<BiosSummary>& bios) {
    if (!bios) {
        return "BIOS not read";
    }
    // The bytes of a BIOS that fails the checks are no version or IDs.
    if (bios->blank) {
        return "BIOS blank (every byte 0xFF)";
    }
    if (!bios->valid) {
        return std::string("BIOS ") + BIOS_FAILS_CHECKS;
    }
    char subsystem[PCI_IDS_TEXT_SIZE];
    pciIdsText(bios->subsystemVendor, bios->subsystemBoard, subsystem);
    char text[160];
    std::snprintf(text, sizeof text, "BIOS %u.%u valid  subsystem %s  memory clock %u MHz", bios->versionMajor,
                  bios->versionMinor, subsystem, bios->memoryClockMhz);
    return text;
}

}  // namespace

std::string cardListText(const std::vector<CardListing>& listings) {
    std::string text;
    for (const CardListing& listing : listings) {
        // A card beyond -d's numbers has none: "-" and how it is chosen.
        const bool numbered = listing.card.index < DEVICE_NUMBERS;
        char head[96];
        std::snprintf(head, sizeof head, "%s  %s  %s  %s  ",
                      numbered ? std::to_string(listing.card.index).c_str() : "-", listing.card.slot.c_str(),
                      listing.card.chipName, cardIdsText(listing.card).c_str());
        text += head + biosText(listing.bios) + "  ";
        if (listing.part) {
            text += "flash ";
            text += flashPartSummary(*listing.part);
            text += "  ";
        }
        text += listing.notWritableReason.empty() ? "writable" : "not writable: " + listing.notWritableReason;
        if (!numbered) text += "  (no -d number: choose it with --slot " + listing.card.slot + ")";
        text += '\n';
    }
    return text;
}

std::string cardListJson(const std::vector<CardListing>& listings) {
    JsonWriter json;
    beginJsonDocument(json);
    json.key("cards");
    json.beginArray();
    for (const CardListing& listing : listings) {
        json.beginObject();
        writeCardMembers(json, listing.card.index, listing.card.slot, listing.card.vendorId, listing.card.deviceId);
        json.key("bios");
        writeBiosObject(json, listing.bios);
        json.key("flash_part");
        writeFlashPartObject(json, listing.part ? &*listing.part : nullptr);
        jsonMember(json, "writable", listing.notWritableReason.empty());
        jsonMember(json, "not_writable_reason",
                   listing.notWritableReason.empty() ? nullptr : listing.notWritableReason.c_str());
        jsonMember(json, "sound_backup", listing.soundBackup ? listing.soundBackup->c_str() : nullptr);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

int printCardList(CardAccess& access, bool json, const WriteVerdict& verdict, int onlyCard,
                  const std::string& backupFolder) {
    MessageSink& messages = messagesOf(access);
    std::vector<CardListing> listings = collectCardListings(access, verdict, onlyCard);
    if (!backupFolder.empty()) {
        for (CardListing& listing : listings) {
            const BackupCard card{listing.card.slot, listing.card.vendorId, listing.card.deviceId};
            if (auto sound = newestSoundBackup(backupFolder, card, std::time(nullptr))) {
                listing.soundBackup = sound->path;
            }
        }
    }
    if (arrivedRunSignal() != 0) {
        return 1;  // interrupted before it was shown: no list, the run's end names the signal
    }
    std::string text = json ? cardListJson(listings) : cardListText(listings);
    messages.outText(text.c_str());
    if (listings.empty()) {
        messages.err("romsmith: no supported card found\n");
        return 1;
    }
    return 0;
}

}  // namespace hostopts
