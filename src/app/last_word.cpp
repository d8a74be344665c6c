#include "app/last_word.h"

#include <cstdio>

void announceLastWord(bool holdsImage, const char* soundBackup) {
    if (holdsImage) {
        std::fputs("romsmith: the card's EPROM now holds the new BIOS, read back whole: it is safe to switch off or "
                   "reboot, and the card starts the new BIOS at its next reset\n",
                   stderr);
        return;
    }
    std::fputs("romsmith: the write FAILED: the card's EPROM does NOT hold the new BIOS; do NOT switch off or "
               "reboot (the card runs its old BIOS only until then): write again now as the lines above say",
               stderr);
    if (soundBackup != nullptr) {
        std::fprintf(stderr, ", or write back the sound backup %s with -r", soundBackup);
    }
    std::fputs("\n", stderr);
}
