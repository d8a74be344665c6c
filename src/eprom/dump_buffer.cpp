/*
 * Defines DumpBuffer, a shared byte array in static storage that starts as zeros.
 */
#include "eprom/rom_access.h"

std::uint8_t DumpBuffer[DUMP_BUFFER_SIZE];
