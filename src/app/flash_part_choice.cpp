#include "app/flash_part_choice.h"

#include <cstdio>

namespace {

const char* const HOW_TO_GO_ON =
    "nothing was written; if the chip on the board is one that --flash-parts lists, name it with --flash-part NAME";

// What the probe made of the part, for the warning of --flash-part.
void describeAnswer(const PartIdentity& identity, char* text, std::size_t size) {
    char codes[48];
    partCodesText(identity, codes, sizeof codes);
    if (!identity.answered) {
        std::snprintf(text, size, "no product ID: offsets 0 and 1 read %s", codes);
    } else if (identity.part == nullptr) {
        std::snprintf(text, size, "%s, a part not in the table", codes);
    } else {
        std::snprintf(text, size, "%s, an %s", codes, identity.part->name);
    }
}

}  // namespace

int chooseFlashPart(const EpromBus& bus, const std::uint8_t* romBefore) {
    identifyFlashPart(bus, romBefore, &runPartIdentity);
    runPartProbed = 1;
    const PartIdentity& identity = runPartIdentity;
    char codes[48];
    partCodesText(identity, codes, sizeof codes);
    if (identity.arrayChanged) {
        std::fprintf(stderr, "romsmith: the flash part took the product-ID commands as data: offsets 0, 1, 0x2AAA "
                     "and 0x5555 read otherwise after them; romsmith cannot write such a part and wrote nothing "
                     "more, but those bytes may have changed: restore the BIOS with a programmer before a reboot\n");
        return 0;
    }
    if (flashPartOverride() != nullptr) {
        char answer[96];
        describeAnswer(identity, answer, sizeof answer);
        std::fprintf(stderr, "romsmith: warning: writing the EPROM as an %s, as --flash-part says; the part "
                     "answered %s\n", flashPartOverride()->name, answer);
        runFlashPart = flashPartOverride();
        return 1;
    }
    if (!identity.answered) {
        std::fprintf(stderr, "romsmith: the flash part gave no product ID (offsets 0 and 1 read 0x%02X 0x%02X, "
                     "the EPROM's own bytes), and romsmith writes no part it cannot identify; %s\n",
                     identity.manufacturerCode, identity.deviceCode, HOW_TO_GO_ON);
        return 0;
    }
    if (identity.part == nullptr) {
        std::fprintf(stderr, "romsmith: the flash part answers %s, which is not in romsmith's table of parts; %s\n",
                     codes, HOW_TO_GO_ON);
        return 0;
    }
    runFlashPart = identity.part;
    return 1;
}
