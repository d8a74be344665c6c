// The flash parts the program knows, as data: what each answers to the
// standard product-ID command, how big it is, and how it is written. The
// program and the virtual PC read the same table.
#pragma once

#include <cstddef>
#include <cstdint>

// How a part takes new data.
enum FlashWriteMethod {
    // JEDEC software data protection page write: AA/5555, 55/2AAA, A0/5555,
    // then up to one page of bytes programmed in one internal write cycle
    // (the part erases the page itself).
    FLASH_PAGE_WRITE,
    // Byte program (AA/5555, 55/2AAA, A0/5555, then one byte), which can
    // only clear bits, and sector erase (AA/5555, 55/2AAA, 80/5555,
    // AA/5555, 55/2AAA, then 30 at an address in the sector), which sets the
    // whole sector to 0xFF.
    FLASH_SECTOR_ERASE,
};

// The largest page a page-write part may have.
constexpr std::uint32_t FLASH_PART_MAX_PAGE_SIZE = 256;

// One part. Times are the datasheet's longest (maximum) figures; the fields
// of the other way of writing are 0 (the table's entries leave them out).
struct FlashPart {
    const char* name;                   // as printed on the chip, e.g. "AT29C512"
    const char* maker;
    std::uint8_t manufacturerCode;      // read at offset 0 in product-ID mode
    std::uint8_t deviceCode;            // read at offset 1 in product-ID mode
    std::uint32_t sizeBytes;            // the whole part; the card shows its first 64 KB
    FlashWriteMethod method;
    std::uint32_t pageSize = 0;         // page write: bytes per page (64, 128 or 256)
    std::uint32_t writeCycleUs = 0;     // page write: longest page write cycle
    std::uint32_t sectorSize = 0;       // sector erase: bytes per erase sector
    std::uint32_t byteProgramUs = 0;    // sector erase: longest byte program
    std::uint32_t sectorEraseUs = 0;    // sector erase: longest sector erase
    const char* datasheet;              // the datasheet the entry's facts come from
};

// Product-ID mode and the sector-erase commands (the page and byte program
// commands are the page walk's: AA, 55, A0).
constexpr std::uint8_t FLASH_PRODUCT_ID_ENTRY = 0x90;
constexpr std::uint8_t FLASH_PRODUCT_ID_EXIT = 0xF0;
constexpr std::uint8_t FLASH_ERASE_SETUP = 0x80;
constexpr std::uint8_t FLASH_SECTOR_ERASE_CONFIRM = 0x30;

extern const FlashPart FLASH_PARTS[];
extern const std::size_t FLASH_PART_COUNT;

// The part the cards of this family were first built with, and the one the
// virtual card models unless told otherwise: the AT29C512.
const FlashPart* defaultFlashPart();

// The entry with these product-ID codes, or null.
const FlashPart* findFlashPart(std::uint8_t manufacturerCode, std::uint8_t deviceCode);

// The entry of this name, letters in either case, or null.
const FlashPart* findFlashPartByName(const char* name);

// "page write, 128-byte pages" or "sector erase, 4 KB sectors".
void describeWriteMethod(const FlashPart& part, char* text, std::size_t size);
