#include "hostopts/card_list.h"

#include <cstdio>

#include "hostopts/json_fields.h"
#include "common/json_writer.h"

namespace hostopts {

std::vector<CardListing> collectCardListings(CardAccess& access, const WriteVerdict& verdict) {
    std::vector<CardListing> listings;
    for (const ListedCard& card : listedCards(access)) {
        CardListing listing{card, std::nullopt, verdict(card)};
        std::vector<std::uint8_t> eprom;
        if (listing.notWritableReason.empty() && readCardEprom(access, card, eprom).outcome == EpromRead::done) {
            listing.bios = summariseBios(eprom);
        }
        listings.push_back(listing);
    }
    return listings;
}

namespace {

std::string biosText(const std::optional<BiosSummary>& bios) {
    if (!bios) {
        return "BIOS not read";
    }
    char text[160];
    std::snprintf(text, sizeof text, "BIOS %u.%u %s  subsystem %04x:%04x  memory clock %u MHz",
                  bios->versionMajor, bios->versionMinor,
                  bios->valid ? "valid" : "not valid (fails the checks)", bios->subsystemVendor,
                  bios->subsystemBoard, bios->memoryClockMhz);
    return text;
}

}  // namespace

std::string cardListText(const std::vector<CardListing>& listings) {
    std::string text;
    for (const CardListing& listing : listings) {
        char head[96];
        std::snprintf(head, sizeof head, "%d  %s  %s  %04x:%04x  ", listing.card.index, listing.card.slot.c_str(),
                      listing.card.chipName, listing.card.vendorId, listing.card.deviceId);
        text += head + biosText(listing.bios) + "  ";
        text += listing.notWritableReason.empty() ? "writable" : "not writable: " + listing.notWritableReason;
        text += '\n';
    }
    return text;
}

std::string cardListJson(const std::vector<CardListing>& listings) {
    JsonWriter json;
    json.beginObject();
    json.key("cards");
    json.beginArray();
    for (const CardListing& listing : listings) {
        json.beginObject();
        json.key("index");
        json.value(static_cast<std::int64_t>(listing.card.index));
        json.key("slot");
        json.value(listing.card.slot);
        json.key("chip");
        json.value(listing.card.chipName);
        json.key("vendor");
        json.value(hexWord(listing.card.vendorId));
        json.key("device_id");
        json.value(hexWord(listing.card.deviceId));
        json.key("bios");
        writeBiosObject(json, listing.bios);
        json.key("writable");
        json.value(listing.notWritableReason.empty());
        json.key("not_writable_reason");
        json.value(listing.notWritableReason);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

int printCardList(CardAccess& access, bool json, const WriteVerdict& verdict) {
    std::vector<CardListing> listings = collectCardListings(access, verdict);
    std::string text = json ? cardListJson(listings) : cardListText(listings);
    std::fputs(text.c_str(), stdout);
    if (listings.empty()) {
        std::fprintf(stderr, "romsmith: no supported card found\n");
        return 1;
    }
    return 0;
}

}  // namespace hostopts
