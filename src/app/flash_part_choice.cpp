#include "app/flash_part_choice.h"

#include <cstdio>

#include "common/fact_text.h"
#include "common/message_sink.h"

namespace {

const char* const HOW_TO_GO_ON =
    "nothing was written; if the chip on the board is one that --flash-parts lists, name it with --flash-part NAME";

// What the probe made of the part, for the warning of --flash-part.
void describeAnswer(const PartIdentity& identity, char* text, std::size_t size) {
    char codes[PART_CODES_TEXT_SIZE];
    partCodesText(identity.manufacturerCode, identity.deviceCode, codes);
    if (!identity.answered) {
        std::snprintf(text, size, "no product ID: offsets 0 and 1 read %s", codes);
    } else {
        std::snprintf(text, size, "%s, a part not in the table", codes);
    }
}

// The entry to write with, or null after the line that says why not.
const FlashPart* partToWriteWith(const Run& run) {
    MessageSink& messages = messagesOf(run);
    const PartIdentity& identity = run.partIdentity;
    char codes[PART_CODES_TEXT_SIZE];
    partCodesText(identity.manufacturerCode, identity.deviceCode, codes);
    if (identity.arrayChanged) {
        messages.err("romsmith: the flash part took the product-ID commands as data: offsets 0, 1, 0x2AAA "
                     "and 0x5555 read otherwise after them; %s\n",
                     identity.arrayRestored
                         ? "romsmith stored the bytes they changed back as they were, cannot write such a part "
                           "and wrote nothing more"
                         : "romsmith cannot write such a part and wrote nothing more, but those bytes may have "
                           "changed: restore the BIOS with a programmer before a reboot");
        return nullptr;
    }
    // A part that names itself is written as itself: --flash-part is for a
    // part that gives no product ID or one the table does not know.
    if (identity.part != nullptr && run.flashPartNamed != nullptr && run.flashPartNamed != identity.part) {
        messages.err("romsmith: the flash part answers %s, an %s, but --flash-part names an %s; romsmith "
                     "writes a part that identifies itself only as that part: nothing was written; run again "
                     "without --flash-part, or with --flash-part %s\n",
                     codes, identity.part->name, run.flashPartNamed->name, identity.part->name);
        return nullptr;
    }
    if (run.flashPartNamed != nullptr && identity.part == nullptr) {
        char answer[96];
        describeAnswer(identity, answer, sizeof answer);
        messages.err("romsmith: warning: writing the EPROM as an %s, as --flash-part says; the part "
                     "answered %s\n", run.flashPartNamed->name, answer);
        return run.flashPartNamed;
    }
    if (!identity.answered) {
        // The EPROM's own bytes, written as bytes of a BIOS are ("55 AA"), not as part codes.
        messages.err("romsmith: the flash part gave no product ID (offsets 0 and 1 read 0x%02X 0x%02X, "
                     "the EPROM's own bytes), and romsmith writes no part it cannot identify; %s\n",
                     identity.manufacturerCode, identity.deviceCode, HOW_TO_GO_ON);
        return nullptr;
    }
    if (identity.part == nullptr) {
        messages.err("romsmith: the flash part answers %s, which is not in romsmith's table of parts; %s\n",
                     codes, HOW_TO_GO_ON);
        return nullptr;
    }
    return identity.part;
}

}  // namespace

int chooseFlashPart(Run& run, const EpromBus& bus) {
    const RunHooks* hooks = run.hooks;
    if (hooks != nullptr && hooks->beforeProbe != nullptr && !hooks->beforeProbe(hooks->context)) {
        return 0;
    }
    identifyFlashPart(bus, run.romBuffer, &run.partIdentity);
    run.partProbed = 1;
    run.flashPart = partToWriteWith(run);
    if (hooks != nullptr && hooks->partIdentified != nullptr) {
        hooks->partIdentified(hooks->context, run.partIdentity, run.flashPart);
    }
    return run.flashPart != nullptr;
}
