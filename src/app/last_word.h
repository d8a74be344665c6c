// The run's last line after FINISHED, for a run that stored into the EPROM:
// what the card holds now, in words nobody watching the screen can misread.
#pragma once

#include "common/message_sink.h"

// `holdsImage`: the EPROM read back after the walk holds the image, byte for
// byte. `soundBackup`: where the newest backup of the card whose BIOS passes
// the checks is, or null when there is none.
void announceLastWord(MessageSink& messages, bool holdsImage, const char* soundBackup);
