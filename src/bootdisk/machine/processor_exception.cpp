// The end of a run that the processor stopped with an exception.
#include <cstdio>

#include "console.h"

extern "C" void flushStandardStreams();

extern "C" void processorException(std::uint32_t vector, std::uint32_t errorCode, std::uint32_t address) {
    flushStandardStreams();
    char line[160];
    std::snprintf(line, sizeof line,
                  "\nromsmith: processor exception %u (error code 0x%x) at 0x%08x: the run stopped here; do not "
                  "switch off before the card's EPROM is checked\n",
                  static_cast<unsigned>(vector), static_cast<unsigned>(errorCode), static_cast<unsigned>(address));
    bootdisk::consoleText(line);
}
