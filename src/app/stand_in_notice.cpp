#include "app/stand_in_notice.h"

#include <cstdio>

#include "common/message_sink.h"
#include "image/image_layout.h"

void announceNoStandIn(MessageSink& messages) {
    messages.err("romsmith: warning: the card's EPROM holds no valid BIOS and no sound backup of "
                 "this card was found, so the image's own subsystem IDs and memory clock are used; give "
                 "the board's own with -s, -b and -m\n");
}

void announceStandIn(MessageSink& messages, const std::uint8_t* backupRom, const char* where, bool someGiven) {
    messages.err("romsmith: the card's EPROM holds no valid BIOS; the board's subsystem IDs "
                 "0x%04x:0x%04x and memory clock %u MHz are taken from its backup %s%s\n",
                 imageWord(backupRom, IMAGE_SUBSYSTEM_VENDOR_OFFSET), imageWord(backupRom, IMAGE_SUBSYSTEM_BOARD_OFFSET),
                 static_cast<unsigned>(backupRom[IMAGE_MEMORY_CLOCK_OFFSET]), where,
                 someGiven ? " where -s, -b and -m give no value" : "");
}

void announceBackupForNextRun(MessageSink& messages, const char* where) {
    messages.err("romsmith: the backup %s holds the board's subsystem IDs and memory clock; the same "
                 "command run again takes them from it\n", where);
}
