#include "app/walk_notices.h"

#include <cstdio>

#include "card/chip_table.h"
#include "common/fact_text.h"
#include "common/message_sink.h"
#include "platform/pci_slot_text.h"

namespace {

// The failed pages named in the line; beyond them only their number.
constexpr std::uint32_t NAMED_BAD_PAGES = 8;

void printBadPages(MessageSink& messages, const PageWalkResult& result) {
    for (std::uint32_t i = 0; i < result.badPageCount && i < NAMED_BAD_PAGES; ++i) {
        messages.err("%s0x%04x", i == 0 ? " at " : ", ", static_cast<unsigned>(result.badPages[i]));
    }
    if (result.badPageCount > NAMED_BAD_PAGES) {
        messages.err(" and %u more", static_cast<unsigned>(result.badPageCount - NAMED_BAD_PAGES));
    }
}

// What the part is written in: "page" or "sector".
const char* unitName(const Run& run) {
    return run.flashPart != nullptr && run.flashPart->method == FLASH_SECTOR_ERASE ? "sector" : "page";
}

// "bit 0 of 0x0010 stays 1, ..." for the bits of the first stuck page or sector.
void printStuckBits(MessageSink& messages, const PageWalkResult& result) {
    const char* separator = "";
    for (std::uint32_t i = 0; i < result.stuckByteCount; ++i) {
        const StuckBits& stuck = result.stuckBytes[i];
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((stuck.mask >> bit & 1U) != 0) {
                messages.err("%sbit %u of 0x%04x stays %u", separator, bit, static_cast<unsigned>(stuck.offset),
                             static_cast<unsigned>(stuck.value >> bit & 1U));
                separator = ", ";
            }
        }
    }
}

// Every failed page kept the same few wrong bits on every try: cells of the
// part that no longer take a write, not its write protection.
bool partIsFailing(const PageWalkResult& result) { return result.stuckWrites > 0 && result.otherBadWrites == 0; }

void announceFailure(const Run& run, const PageWalkResult& result) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    messages.err("romsmith: the EPROM was not written correctly: %u page(s) not read back correctly",
                 static_cast<unsigned>(result.badPageCount));
    printBadPages(messages, result);
    const bool failing = partIsFailing(result);
    if (failing) {
        messages.errText(": ");
        printStuckBits(messages, result);
        messages.err(" after every one of %u tries: the part's cells there no longer take a write, so the "
                     "part is failing", static_cast<unsigned>(run.flashPart != nullptr &&
                                                                      run.flashPart->method == FLASH_SECTOR_ERASE
                                                                  ? SECTOR_WRITE_TRIES
                                                                  : PAGE_WRITE_TRIES));
    } else if (!result.complete && result.firstWriteFailed) {
        messages.err(", in the first %s written, which did not read back correctly on any try: the walk "
                     "stopped there (a part written otherwise than it takes writes would lose every page after "
                     "it; check any --flash-part) and the pages from 0x%04x on were not written", unitName(run),
                     static_cast<unsigned>(result.stoppedAt + ROM_PAGE_SIZE));
    } else if (!result.complete) {
        messages.err(", where the walk stopped: the pages from 0x%04x on were not written",
                     static_cast<unsigned>(result.stoppedAt + ROM_PAGE_SIZE));
    }
    // The EPROM a failed walk leaves seldom holds a valid BIOS, so the same
    // command again would take the image's subsystem IDs and memory clock
    // instead of the board's, unless it gives them or writes the image raw.
    const bool keepsBoardValues = options.rawLoad || (options.subsystemVendorId != 0 &&
                                                      options.subsystemBoardId != 0 && options.maxMemoryClock != 0);
    messages.errText(keepsBoardValues ? "; run the same command again now"
                                : "; run it again now with -a and the board's own -s, -b and -m, since the EPROM may "
                                  "no longer hold a valid BIOS to take them from");
    if (failing) {
        messages.err(", once: if the same %s fails again, replace the part (or the card) and write the image, "
                     "or the sound backup, onto the new part", unitName(run));
    }
    messages.errText(", and do not switch off or reboot: the card runs its old BIOS only until the next reset\n");
}

}  // namespace

void announceWrite(const Run& run) {
    MessageSink& messages = messagesOf(run);
    const RunOptions& options = run.options;
    if (!shown(options, PROGRESS_MESSAGES)) {
        return;
    }
    const int index = options.deviceNumber;
    char slot[PCI_SLOT_TEXT_SIZE];
    pciSlotText(index >= 0 && index < MAX_DEVICES ? run.cards.devices.addresses[index] : 0, slot);
    const ChipEntry* chip = findChip(static_cast<std::uint16_t>(options.cardVendorId),
                                     static_cast<std::uint16_t>(options.cardDeviceId));
    const FlashPart* part = run.flashPart != nullptr ? run.flashPart : defaultFlashPart();
    char ids[PCI_IDS_TEXT_SIZE];
    pciIdsText(static_cast<std::uint16_t>(options.cardVendorId), static_cast<std::uint16_t>(options.cardDeviceId), ids);
    messages.err("romsmith: writing the %s EPROM of card %d at %s (%s, %s); do not switch "
                 "off or reboot until romsmith's last line says the write is done\n", part->name, index, slot,
                 chip != nullptr ? chip->displayName : "unknown chip", ids);
}

void announceWalkOutcome(const Run& run, const PageWalkResult& result) {
    MessageSink& messages = messagesOf(run);
    if (result.vetoed) {
        return;
    }
    if (result.writeProtected) {
        // A part named by --flash-part that is another part takes nothing written its way either.
        char named[96] = "";
        if (run.flashPart != nullptr && run.flashPart == run.flashPartNamed) {
            std::snprintf(named, sizeof named, ", or the part is not the %s that --flash-part names",
                          run.flashPart->name);
        }
        messages.err("romsmith: the EPROM took no write: the first %s written at 0x%04x reads back as it was, "
                     "so the part's write protection is on (a jumper on many boards)%s; the EPROM is as it was: "
                     "switch the protection off and run again\n",
                     unitName(run), static_cast<unsigned>(result.badPageCount > 0 ? result.badPages[0] : 0), named);
        return;
    }
    if (result.badPageCount > 0 || !result.complete) {
        announceFailure(run, result);
    } else if (!shown(run.options, PROGRESS_MESSAGES)) {
        return;
    } else if (result.pagesWritten == 0) {
        messages.errText("romsmith: no page differed: the EPROM already holds the image\n");
    } else {
        messages.err("romsmith: %u of %u pages written and read back correctly (%u retried); the card starts "
                     "the new BIOS at its next reset\n", static_cast<unsigned>(result.pagesWritten),
                     static_cast<unsigned>(result.pageCount), static_cast<unsigned>(result.pagesRetried));
    }
}

ProgrammingSink walkNotices(Run& run) {
    return {
        &run,
        nullptr,
        nullptr,
        [](void* context, const PageWalkResult& result) {
            announceWalkOutcome(*static_cast<const Run*>(context), result);
        },
        nullptr,
    };
}
