#include "app/last_word.h"

void announceLastWord(MessageSink& messages, bool holdsImage, const char* soundBackup) {
    if (holdsImage) {
        messages.errText("romsmith: the card's EPROM now holds the new BIOS, read back whole: it is safe to switch off or "
                   "reboot, and the card starts the new BIOS at its next reset\n");
        return;
    }
    messages.errText("romsmith: the write FAILED: the card's EPROM does NOT hold the new BIOS; do NOT switch off or "
               "reboot (the card runs its old BIOS only until then): write again now as the lines above say");
    if (soundBackup != nullptr) {
        messages.err(", or write back the sound backup %s with -r", soundBackup);
    }
    messages.errText("\n");
}
