/*
 * Embeds the two build outputs in read-only data and returns each as a fresh vector, copied from
 * between its start and end labels.
 */
#include "bootdisk/tool/boot_code.h"

// BOOT_SECTOR_FILE and BOOT_PROGRAM_FILE are the build's own outputs.
asm(".section .rodata\n"
    ".balign 16\n"
    "romsmithBootSector:\n"
    ".incbin \"" BOOT_SECTOR_FILE "\"\n"
    "romsmithBootSectorEnd:\n"
    ".balign 16\n"
    "romsmithBootProgram:\n"
    ".incbin \"" BOOT_PROGRAM_FILE "\"\n"
    "romsmithBootProgramEnd:\n"
    ".previous\n");

// Declared as arrays because the label's address is itself the bound; end minus start is the
// file's length, without alignment padding.
extern "C" const std::uint8_t romsmithBootSector[], romsmithBootSectorEnd[];
extern "C" const std::uint8_t romsmithBootProgram[], romsmithBootProgramEnd[];

namespace bootdisk {

std::vector<std::uint8_t> bootSectorCode() {
    return std::vector<std::uint8_t>(romsmithBootSector, romsmithBootSectorEnd);
}

std::vector<std::uint8_t> bootProgramCode() {
    return std::vector<std::uint8_t>(romsmithBootProgram, romsmithBootProgramEnd);
}

}  // namespace bootdisk
