#include "faults/invariants.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

#include "eprom/page_programming.h"
#include "faults/program_messages.h"

namespace faults {

namespace {

constexpr std::uint8_t READ_CONFIG_WORD = 0x09;
constexpr std::uint8_t WRITE_CONFIG_DWORD = 0x0D;
constexpr std::uint8_t DEVICE_ID = 0x02;
constexpr std::uint8_t BAR0 = 0x10;
constexpr std::uint8_t BAR2 = 0x18;
constexpr std::uint8_t ROM_BAR = 0x30;
constexpr std::uint8_t COMMAND = 0x04;
constexpr std::uint16_t MEMORY_ENABLE = 0x0002;
// The bound on a run: every try of every page may use up the polling limit
// twice over (the wait for its write cycle, then the wait for the part to
// stand still after a wrong read-back), and a second for everything else.
constexpr std::uint64_t virtualBoundUs(std::uint32_t pages) {
    return std::uint64_t{pages} * PAGE_WRITE_TRIES * 2 * DATA_POLLING_LIMIT_US + 1000000;
}
constexpr double REAL_BOUND_SECONDS = 20;

std::uint32_t dword(const ConfigSpace& space, std::uint8_t offset) {
    return static_cast<std::uint32_t>(space[offset] | space[offset + 1] << 8 | space[offset + 2] << 16 |
                                      space[offset + 3] << 24);
}

std::uint16_t word(const ConfigSpace& space, std::uint8_t offset) {
    return static_cast<std::uint16_t>(space[offset] | space[offset + 1] << 8);
}

bool succeeded(const sim::TraceEvent& call) {
    return call.out.carry == 0 && call.status() == 0;
}

// True when the two spaces are equal outside [from, from + length) for each listed range.
bool equalExcept(const ConfigSpace& a, const ConfigSpace& b, std::initializer_list<std::pair<int, int>> ranges) {
    for (int i = 0; i < 256; ++i) {
        bool excluded = std::any_of(ranges.begin(), ranges.end(),
                                    [i](auto range) { return i >= range.first && i < range.first + range.second; });
        if (!excluded && a[i] != b[i]) return false;
    }
    return true;
}

std::size_t slotIndex(const RunRecord& run, sim::PciSlot slot) {
    return static_cast<std::size_t>(std::find(run.slots.begin(), run.slots.end(), slot) - run.slots.begin());
}

// What a card register the window moves must hold after the run: as found
// when no write to it succeeded; else what the restore put there, or, when
// the restore's own write failed, what the window had put there.
std::uint32_t expectedWindowRegister(const RunRecord& run, sim::PciSlot card, std::uint8_t offset,
                                     std::uint32_t found, std::uint32_t restored) {
    std::optional<std::uint32_t> lastWritten;
    bool lastAttemptFailed = false;
    for (const sim::TraceEvent& call : run.biosCalls) {
        if (call.function() != WRITE_CONFIG_DWORD || (call.in.ebx & 0xFFFF) != card.address() ||
            (call.in.edi & 0xFF) != offset) {
            continue;
        }
        lastAttemptFailed = !succeeded(call);
        if (succeeded(call)) lastWritten = call.in.ecx;
    }
    if (!lastWritten) return found;
    return lastAttemptFailed ? *lastWritten : restored;
}

void checkConfiguration(const RunRecord& run, sim::PciSlot openedCard, InvariantReport& report) {
    std::size_t card = slotIndex(run, openedCard);
    std::size_t companion = slotIndex(run, COMPANION_SLOT);
    for (std::size_t i = 0; i < run.slots.size(); ++i) {
        if (i == card || i == companion) continue;
        report.check(run.configBefore[i] == run.configAfter[i],
                     "configuration of " + sim::slotText(run.slots[i]) + " unchanged");
    }

    // The companion: only its base address register 0, and only onto the
    // card's dummy range (or 128 KB above it) with bit 17 equal to the card's.
    const ConfigSpace& companionBefore = run.configBefore[companion];
    const ConfigSpace& companionAfter = run.configAfter[companion];
    const ConfigSpace& cardBefore = run.configBefore[card];
    const ConfigSpace& cardAfter = run.configAfter[card];
    report.check(equalExcept(companionBefore, companionAfter, {{BAR0, 4}}),
                 "companion configuration unchanged but for its BAR0");
    std::uint32_t corrected = dword(cardBefore, 0x20);
    if ((corrected ^ dword(cardBefore, BAR0)) & 0x20000) corrected += 0x20000;
    std::uint32_t companionBar = dword(companionAfter, BAR0);
    report.check(companionBar == dword(companionBefore, BAR0) || companionBar == corrected,
                 "companion BAR0 as found or corrected");

    // The card: memory decoding may have been switched on; BAR2 and the ROM
    // BAR as the window's restore leaves them; nothing else changed.
    report.check(equalExcept(cardBefore, cardAfter, {{COMMAND, 2}, {BAR2, 4}, {ROM_BAR, 4}}),
                 "card configuration unchanged but for Command, BAR2 and the ROM BAR");
    std::uint16_t command = word(cardAfter, COMMAND);
    report.check(command == word(cardBefore, COMMAND) || command == (word(cardBefore, COMMAND) | MEMORY_ENABLE),
                 "card Command as found or with memory decoding on");
    std::uint32_t foundBar2 = dword(cardBefore, BAR2);
    std::uint32_t foundRom = dword(cardBefore, ROM_BAR);
    // Compared as the registers decode: a BAR's base, the ROM BAR's 64 KB
    // base and its enable bit (the other bits read back as the card fixes them).
    constexpr std::uint32_t BAR_BASE = 0xFFFFFFF0u;
    constexpr std::uint32_t ROM_DECODE = 0xFFFF0001u;
    report.check((dword(cardAfter, BAR2) & BAR_BASE) ==
                     (expectedWindowRegister(run, openedCard, BAR2, foundBar2, foundBar2) & BAR_BASE),
                 "card BAR2 as found or as the restore leaves it");
    report.check((dword(cardAfter, ROM_BAR) & ROM_DECODE) ==
                     (expectedWindowRegister(run, openedCard, ROM_BAR, foundRom, foundRom & ~1u) & ROM_DECODE),
                 "card ROM BAR as found or as the restore leaves it");
}

// `before` and `after` are the opened card's EPROM, `otherBefore` and
// `otherAfter` the other card's.
void checkEprom(const RunRecord& run, const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                const std::vector<std::uint8_t>& otherBefore, const std::vector<std::uint8_t>& otherAfter,
                InvariantReport& report) {
    const std::size_t pagesEnd = run.imagePages * 128;
    report.check(std::equal(before.begin() + pagesEnd, before.end(), after.begin() + pagesEnd),
                 "no EPROM byte outside the image's pages changed");
    report.check(otherBefore == otherAfter, "the other card's EPROM unchanged");

    ProgrammingOutput programming = programmingOutput(run);
    report.check(run.status >= 0 && run.status <= 2, "exit status 0, 1 or 2");
    if (!programming.started) {
        report.check(after == before, "EPROM untouched by a run that did not program");
        report.check(run.status != 0, "no success for a run that did not program");
        return;
    }
    report.check(run.status != 2, "no usage error after programming");

    // Every page that was not reported bad holds what the program meant to write.
    for (std::size_t page = 0; page < programming.marks.size() && page < run.imagePages; ++page) {
        if (programming.marks[page] == 'X') continue;
        report.check(std::equal(run.programmedImage.begin() + page * 128, run.programmedImage.begin() + page * 128 + 128,
                                after.begin() + page * 128),
                     "page " + std::to_string(page) + " marked '" + programming.marks[page] + "' holds the image");
    }
    report.check(programming.marks.size() == run.imagePages || programming.writeFailed,
                 "a walk that stopped short is reported");
    bool reported = programming.marks.find('X') != std::string::npos || programming.sectorReports > 0 ||
                    programming.writeFailed;
    bool imageWritten = std::equal(run.programmedImage.begin(), run.programmedImage.end(), after.begin());
    report.check(imageWritten || reported, "a failed write is reported, never a silent success");
    // A personalised image, however short, leaves a BIOS that the next run
    // takes for valid, and so keeps the board's identity.
    if (!run.raw && !reported && programming.marks.size() == run.imagePages) {
        report.check(after[0] == 0x55 && after[1] == 0xAA &&
                         std::accumulate(after.begin(), after.begin() + 0x8000, 0u) % 256 == 0,
                     "the EPROM passes the program's check after a complete walk");
    }
    report.check(!reported || programming.writeFailed, "a bad page ends with \"Error: ROM write failed\"");
    report.check(!programming.writeFailed || run.status == 1, "exit status 1 after a failed write");
    // A window left moved fails the run however the pages went.
    const bool good = imageWritten && !reported && programming.marks.size() == run.imagePages &&
                      !windowOutput(run).restoreFailed;
    report.check((run.status == 0) == good,
                 "exit status 0 exactly when every page holds the image and the window was put back");
    const bool stored = programming.marks.find_first_of("OX") != std::string::npos;
    report.check(!stored || programming.cardNamed, "the card is named before the first store");
    report.check(!programming.writeFailed || programming.failureTold, "the host tells a failed walk and what to do");
}

// The lines of `err` that are "FINISHED".
int finishedLines(const std::string& err) {
    int count = 0;
    for (std::size_t at = err.find("FINISHED\n"); at != std::string::npos; at = err.find("FINISHED\n", at + 1)) {
        count += at == 0 || err[at - 1] == '\n';
    }
    return count;
}

// Where the host line that ends at `end` begins ("romsmith: ..." and its
// "\n"), or `end` when no such line ends there.
std::size_t hostLineStart(const std::string& err, std::size_t end) {
    static const std::string prefix = "romsmith: ";
    if (end == 0 || err[end - 1] != '\n') return end;
    const std::size_t previous = end >= 2 ? err.rfind('\n', end - 2) : std::string::npos;
    const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
    return err.compare(start, prefix.size(), prefix) == 0 ? start : end;
}

}  // namespace

void InvariantReport::check(bool holds, const std::string& what) {
    ++checked;
    if (!holds) broken.push_back(what);
}

ProgrammingOutput programmingOutput(const RunRecord& run) {
    ProgrammingOutput result;
    result.started = run.out.find("Updating BIOS  ('.' = Unchanged") != std::string::npos;
    result.writeFailed = run.err.find("Error: ROM write failed\n") != std::string::npos;
    result.cardNamed = run.err.find("romsmith: writing the ") != std::string::npos;
    result.failureTold = run.err.find("romsmith: the EPROM was not written correctly: ") != std::string::npos;
    if (!result.started) return result;
    // The row of marks ends the programming output: it is followed only by
    // its "\n", the host's line on the outcome, the failed-write error and
    // "FINISHED"; the host's line naming the card may break it. Read it backwards.
    static const std::string sector = "Sector not read back correctly\n";
    static const std::string failed = "Error: ROM write failed\n";
    const std::string& err = run.err;
    std::size_t end = err.rfind("FINISHED\n");
    if (end == std::string::npos) return result;
    // Lines of the host's own that follow the walk's outcome (the window's restore).
    for (std::size_t line = hostLineStart(err, end); line != end; line = hostLineStart(err, end)) {
        end = line;
    }
    if (result.writeFailed && end >= failed.size() && err.compare(end - failed.size(), failed.size(), failed) == 0) {
        end -= failed.size();
    }
    end = hostLineStart(err, end);
    if (end == 0 || err[end - 1] != '\n') return result;
    --end;
    while (end > 0) {
        if (std::strchr(".OX", err[end - 1]) != nullptr) {
            result.marks.insert(result.marks.begin(), err[--end]);
        } else if (end >= sector.size() && err.compare(end - sector.size(), sector.size(), sector) == 0) {
            ++result.sectorReports;
            end -= sector.size();
        } else if (std::size_t line = hostLineStart(err, end); line != end) {
            // The host's line before the first store, after the "\n" that
            // ended the unchanged pages' marks (a line of dots alone) before it.
            end = line;
            if (end >= 2 && err[end - 1] == '\n') {
                const std::size_t rowStart = err.find_last_not_of('.', end - 2);
                const bool dotsAlone = rowStart == std::string::npos ? end - 1 > 0
                                                                      : err[rowStart] == '\n' && rowStart < end - 2;
                if (dotsAlone) --end;
            }
        } else {
            break;
        }
    }
    return result;
}

WindowOutput windowOutput(const RunRecord& run) {
    WindowOutput result;
    result.openFailed = run.err.find("ERROR: Could not access EPROM for writing.\n") != std::string::npos;
    result.restoreFailed = run.err.find("romsmith: could not put back the EPROM window") != std::string::npos;
    return result;
}

namespace {

// A write of the window's registers that the card refused is never passed
// over: the window did not open, or its restore is reported, and such a run
// does not end as a success.
void checkWindow(const RunRecord& run, sim::PciSlot openedCard, InvariantReport& report) {
    bool writeFailed = false;
    for (const sim::TraceEvent& call : run.biosCalls) {
        const std::uint8_t offset = static_cast<std::uint8_t>(call.in.edi & 0xFF);
        writeFailed |= call.function() == WRITE_CONFIG_DWORD && (call.in.ebx & 0xFFFF) == openedCard.address() &&
                       (offset == BAR2 || offset == ROM_BAR) && !succeeded(call);
    }
    WindowOutput window = windowOutput(run);
    report.check(!writeFailed || window.openFailed || window.restoreFailed,
                 "a failed write of the window's registers is reported");
    report.check(!(window.openFailed || window.restoreFailed) || run.status != 0,
                 "a run whose window or restore failed does not end with status 0");
    report.check(!window.openFailed || !programmingOutput(run).started, "nothing is programmed without the window");
}

}  // namespace

InvariantReport checkInvariants(const RunRecord& run) {
    InvariantReport report;
    // (The host's line naming the card quotes the word: only whole lines count.)
    report.check(run.err.size() >= 9 && run.err.compare(run.err.size() - 9, 9, "FINISHED\n") == 0 &&
                     finishedLines(run.err) == 1,
                 "ends with FINISHED, once");
    report.check(run.virtualUs <= virtualBoundUs(run.imagePages), "within the bound of virtual time");
    report.check(run.realSeconds <= REAL_BOUND_SECONDS, "within the bound of real time");
    if (run.status == 2) {
        // Only a card not chosen among several is told after the search for
        // the cards (installation check and find device); every other usage
        // error ends before the PCI BIOS is asked anything.
        const bool onlyTheSearch = std::all_of(run.biosCalls.begin(), run.biosCalls.end(), [](const sim::TraceEvent& call) {
            return call.function() == 0x01 || call.function() == 0x02;
        });
        const bool cardNotChosen = run.err.rfind("romsmith: ", 0) == 0 && finishedLines(run.err) == 1 &&
                                   run.err.find(" supported cards found and no -d or --slot to say which one to write: ") !=
                                       std::string::npos &&
                                   std::count(run.err.begin(), run.err.end(), '\n') == 2;
        report.check(run.mapRequests.empty() && onlyTheSearch &&
                         ((run.biosCalls.empty() && run.err == "FINISHED\n") || cardNotChosen),
                     "a usage error ends before the PCI BIOS is asked anything beyond the search for the cards");
    }
    std::string unknown;
    report.check(onlyProgramMessages(run.out, MessageStream::Output, &unknown), "standard output: unknown text " + unknown);
    report.check(onlyProgramMessages(run.err, MessageStream::Error, &unknown), "standard error: unknown text " + unknown);
    // The card the run opened: the one whose Device ID the opening read first.
    // It is the first card of the machine unless a fault hid that one from
    // the device search.
    sim::PciSlot opened = CARD_SLOT;
    for (const sim::TraceEvent& call : run.biosCalls) {
        if (call.function() == READ_CONFIG_WORD && (call.in.edi & 0xFF) == DEVICE_ID) {
            opened = sim::PciSlot::fromAddress(static_cast<std::uint16_t>(call.in.ebx & 0xFFFF));
            break;
        }
    }
    report.check(opened == CARD_SLOT || opened == OTHER_CARD_SLOT, "the run opened a supported card");
    checkConfiguration(run, opened, report);
    checkWindow(run, opened, report);
    if (opened == OTHER_CARD_SLOT) {
        checkEprom(run, run.otherEpromBefore, run.otherEpromAfter, run.epromBefore, run.epromAfter, report);
    } else {
        checkEprom(run, run.epromBefore, run.epromAfter, run.otherEpromBefore, run.otherEpromAfter, report);
    }
    return report;
}

}  // namespace faults
