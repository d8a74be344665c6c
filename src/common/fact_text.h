// How the hosts' own lines, lists and tables write the facts of a card, a
// flash part and a BIOS, so that every program writes each fact one way: a
// card's PCI IDs as lspci writes them, a part's codes as the JSON writes
// them, one phrase for a BIOS that fails the checks. The messages of the
// program itself ("Current BIOS version = ...") stay as they are.
// Plain C text into the caller's buffer: the boot disk's program uses it too.
#pragma once

#include <cstddef>
#include <cstdint>

// "7a7a:0042": a card's vendor and device ID, as lspci -n writes them.
constexpr std::size_t PCI_IDS_TEXT_SIZE = 10;
void pciIdsText(std::uint16_t vendorId, std::uint16_t deviceId, char (&text)[PCI_IDS_TEXT_SIZE]);

// "manufacturer 0x1f, device 0x5d": a flash part's product-ID codes.
constexpr std::size_t PART_CODES_TEXT_SIZE = 32;
void partCodesText(std::uint8_t manufacturerCode, std::uint8_t deviceCode, char (&text)[PART_CODES_TEXT_SIZE]);

// "0x1f": one byte code as the part codes write it.
constexpr std::size_t BYTE_CODE_TEXT_SIZE = 5;
void byteCodeText(std::uint8_t code, char (&text)[BYTE_CODE_TEXT_SIZE]);

// What a BIOS is that the program would not take as valid (no 55 AA, or a
// checksum that does not add up): "fails the checks". The Ansible role's
// table writes the same words.
extern const char* const BIOS_FAILS_CHECKS;
