// The console of the boot disk, the program's sink: every byte it prints goes to the
// first serial port as it is, to the screen through the BIOS teletype (a
// newline as carriage return and line feed there) and into the log that
// the run leaves on the disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/message_sink.h"

namespace bootdisk {

void consoleStart();
void consoleWrite(const char* bytes, std::size_t count);
void consoleText(const char* text);

// The console as the program's sink: both streams go to it as they come
// (standard output and standard error are one screen and one log here).
MessageSink& consoleMessages();

// The log so far (at most LOG_SIZE bytes are kept).
const std::uint8_t* consoleLog();
std::uint32_t consoleLogSize();

// A key from the keyboard or a byte from the serial port, whichever comes first.
int waitForKey();

}  // namespace bootdisk
