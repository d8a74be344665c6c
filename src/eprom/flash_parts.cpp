// The table of flash parts. Every fact of an entry comes from that part's
// own datasheet, named in the entry: the product-ID codes from its software
// product identification table, the page or sector size from its features
// and memory organisation, the times from its feature list and its AC
// characteristics (the longest figure where the datasheet gives typical and
// maximum). Command addresses are 5555/2AAA for every entry: the AMD part
// decodes only the low address lines in command cycles, so 5555 and 2AAA
// reach its 555 and 2AA. Where a fact was not in the copy of the datasheet
// at hand, the entry says so.
#include "eprom/flash_parts.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr std::uint32_t KB = 1024;

}  // namespace

const FlashPart FLASH_PARTS[] = {
    // Atmel AT29C512 datasheet: 64K x 8, 512 sectors of 128 bytes loaded and
    // programmed at once, "Fast Sector Program Cycle Time 10 ms". Its
    // product-ID codes, 1F (Atmel) and 5D, are those the virtual card has
    // always answered; the datasheet's code table was not in the copy at
    // hand, so check them against the paper datasheet.
    {
        .name = "AT29C512",
        .maker = "Atmel",
        .manufacturerCode = 0x1F,
        .deviceCode = 0x5D,
        .sizeBytes = 64 * KB,
        .method = FLASH_PAGE_WRITE,
        .pageSize = 128,
        .writeCycleUs = 10000,
        .datasheet = "Atmel AT29C512 512K (64K x 8) 5-volt Only Flash Memory",
    },
    // Winbond W29EE512 datasheet: 64K x 8, "128 bytes per page, Page program
    // cycle: 10 mS (max.)", product identification: address 0 DA, address 1 C8.
    {
        .name = "W29EE512",
        .maker = "Winbond",
        .manufacturerCode = 0xDA,
        .deviceCode = 0xC8,
        .sizeBytes = 64 * KB,
        .method = FLASH_PAGE_WRITE,
        .pageSize = 128,
        .writeCycleUs = 10000,
        .datasheet = "Winbond W29EE512 64K x 8 CMOS Flash Memory (Revision A7)",
    },
    // Winbond W29C020C datasheet (revision A1): 256K x 8, "128 bytes per
    // page, Page write (erase/program) cycle: 10 mS (max.)"; product
    // identification: address 0 DA, address 1 45.
    {
        .name = "W29C020C",
        .maker = "Winbond",
        .manufacturerCode = 0xDA,
        .deviceCode = 0x45,
        .sizeBytes = 256 * KB,
        .method = FLASH_PAGE_WRITE,
        .pageSize = 128,
        .writeCycleUs = 10000,
        .datasheet = "Winbond W29C020C 256K x 8 CMOS Flash Memory (Revision A1)",
    },
    // SST39SF010A/020A/040 datasheet (S71147, DS25022): uniform 4 KByte
    // sectors, "maximum Byte-Program time of 20 usec", Sector-Erase 25 ms at
    // most (18 ms typical); Table 4 software command sequence: manufacturer
    // BF, devices B5, B6, B7; sector erase 5555/AA 2AAA/55 5555/80 5555/AA
    // 2AAA/55 SAx/30.
    {
        .name = "SST39SF010A",
        .maker = "SST",
        .manufacturerCode = 0xBF,
        .deviceCode = 0xB5,
        .sizeBytes = 128 * KB,
        .method = FLASH_SECTOR_ERASE,
        .sectorSize = 4 * KB,
        .byteProgramUs = 20,
        .sectorEraseUs = 25000,
        .datasheet = "SST39SF010A/SST39SF020A/SST39SF040 Multi-Purpose Flash (S71147)",
    },
    {
        .name = "SST39SF020A",
        .maker = "SST",
        .manufacturerCode = 0xBF,
        .deviceCode = 0xB6,
        .sizeBytes = 256 * KB,
        .method = FLASH_SECTOR_ERASE,
        .sectorSize = 4 * KB,
        .byteProgramUs = 20,
        .sectorEraseUs = 25000,
        .datasheet = "SST39SF010A/SST39SF020A/SST39SF040 Multi-Purpose Flash (S71147)",
    },
    {
        .name = "SST39SF040",
        .maker = "SST",
        .manufacturerCode = 0xBF,
        .deviceCode = 0xB7,
        .sizeBytes = 512 * KB,
        .method = FLASH_SECTOR_ERASE,
        .sectorSize = 4 * KB,
        .byteProgramUs = 20,
        .sectorEraseUs = 25000,
        .datasheet = "SST39SF010A/SST39SF020A/SST39SF040 Multi-Purpose Flash (S71147)",
    },
    // AMD Am29F040B datasheet (publication 21445): 512K x 8 "divided into
    // eight sectors of 64 Kbytes each"; electronic signature 01 A4 (AMD,
    // Am29F040); sector erase AA 55 80 AA 55 then 30 at the sector, the
    // command cycles decoding only A10-A0. The longest times were not in
    // the copy at hand: those of its family's Am29LV040B table (sector
    // erase 15 s, byte programming 300 us at most) stand in, a safe bound.
    {
        .name = "Am29F040B",
        .maker = "AMD",
        .manufacturerCode = 0x01,
        .deviceCode = 0xA4,
        .sizeBytes = 512 * KB,
        .method = FLASH_SECTOR_ERASE,
        .sectorSize = 64 * KB,
        .byteProgramUs = 300,
        .sectorEraseUs = 15000000,
        .datasheet = "AMD Am29F040B 4 Megabit (512 K x 8-Bit) CMOS 5.0 Volt-only Uniform Sector Flash Memory (21445)",
    },
};

const std::size_t FLASH_PART_COUNT = sizeof FLASH_PARTS / sizeof FLASH_PARTS[0];

const FlashPart* defaultFlashPart() {
    return &FLASH_PARTS[0];
}

const FlashPart* findFlashPart(std::uint8_t manufacturerCode, std::uint8_t deviceCode) {
    for (const FlashPart& part : FLASH_PARTS) {
        if (part.manufacturerCode == manufacturerCode && part.deviceCode == deviceCode) {
            return &part;
        }
    }
    return nullptr;
}

const FlashPart* findFlashPartByName(const char* name) {
    for (const FlashPart& part : FLASH_PARTS) {
        const char* a = part.name;
        const char* b = name;
        while (*a != '\0' && std::tolower(static_cast<unsigned char>(*a)) ==
                                 std::tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0') {
            return &part;
        }
    }
    return nullptr;
}

void describeWriteMethod(const FlashPart& part, char* text, std::size_t size) {
    if (part.method == FLASH_PAGE_WRITE) {
        std::snprintf(text, size, "page write, %u-byte pages", static_cast<unsigned>(part.pageSize));
    } else {
        std::snprintf(text, size, "sector erase, %u KB sectors", static_cast<unsigned>(part.sectorSize / KB));
    }
}
