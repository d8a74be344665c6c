// The hosts' line when the ROM in place fails the checks and the image is
// about to be personalised: whose subsystem IDs and memory clock are used.
// The same in every host, whatever keeps its backups.
#pragma once

#include <cstdint>

#include "common/message_sink.h"

// No sound backup of the card: the image's own values are used.
void announceNoStandIn(MessageSink& messages);

// After a failed walk whose backup (named by `where`) holds a sound BIOS:
// the next run takes the board's values from it.
void announceBackupForNextRun(MessageSink& messages, const char* where);

// A sound backup of the card (a whole EPROM) stands in for the ROM; `where`
// names it. `someGiven`: some of -s, -b and -m were given, and they win.
void announceStandIn(MessageSink& messages, const std::uint8_t* backupRom, const char* where, bool someGiven);
