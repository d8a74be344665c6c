#include "hostopts/eprom_save.h"

#include <sys/stat.h>

#include <cstdio>

#include "card/device_opening.h"
#include "card/device_record.h"
#include "common/message_sink.h"
#include "files/whole_file.h"
#include "hostopts/flash_part_text.h"
#include "hostopts/run_signals.h"

namespace hostopts {

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
// An lstat error of any kind, such as a directory that may not be searched, counts as not existing
// and is left for the write to report.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void refuseExisting(MessageSink& messages, const std::string& path) {
    messages.err("romsmith: %s exists already; romsmith never overwrites a file, name a new one\n",
                 path.c_str());
}

}  // namespace

bool readSelectedEprom(CardAccess& access, int deviceNumber, ListedCard& card, std::vector<std::uint8_t>& eprom,
                       PartIdentity* part) {
    MessageSink& messages = messagesOf(access);
    std::vector<ListedCard> cards = listedCards(access);
    if (deviceNumber < 0 || deviceNumber >= static_cast<int>(cards.size())) {
        DeviceRecord record = {};
        openDevice(&record, &access, deviceNumber);  // refuses the number with the program's own message
        return false;
    }
    card = cards[static_cast<std::size_t>(deviceNumber)];
    EpromReadResult result = readCardEprom(access, card, eprom);
    if (part != nullptr) {
        *part = result.part;
    }
    if (!result.registersRestored) {
        messages.err("romsmith: warning: %s: a configuration register did not read back as it was "
                     "found; check the card with 'lspci -vv -s %s'\n", card.slot.c_str(), card.slot.c_str());
    }
    // A command that a signal interrupted before it wrote writes nothing;
    // the run's end names the signal.
    return result.outcome == EpromRead::done && arrivedRunSignal() == 0;
}

int saveCardEprom(CardAccess& access, const std::string& path, int deviceNumber) {
    MessageSink& messages = messagesOf(access);
    if (pathExists(path)) {
        refuseExisting(messages, path);
        return 1;
    }
    ListedCard card;
    std::vector<std::uint8_t> eprom;
    PartIdentity part{};
    if (!readSelectedEprom(access, deviceNumber, card, eprom, &part)) {
        return 1;
    }
    std::string error;
    switch (files::writeWholeFile(path, eprom, {0644, true}, error)) {
        case files::WholeFileResult::written:
            messages.err("romsmith: the EPROM of card %d (%s, %s) saved to %s (%zu bytes)\n", card.index,
                         card.slot.c_str(), cardIdsText(card).c_str(), path.c_str(), eprom.size());
            messages.err("romsmith: its flash part: %s\n", flashPartSummary(part).c_str());
            // The file holds the EPROM as read; the card's no longer does.
            return part.arrayChanged && !part.arrayRestored ? 1 : 0;
        case files::WholeFileResult::exists:
            refuseExisting(messages, path);
            return 1;
        case files::WholeFileResult::failed:
            break;
    }
    messages.err("romsmith: cannot write %s (%s)\n", path.c_str(), error.c_str());
    return 1;
}

}  // namespace hostopts
