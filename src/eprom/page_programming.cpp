// The page walk: compare each 128-byte page with the EPROM, program those that
// differ (or all of them) with the software-data-protection page write, wait
// for each write cycle by DATA# polling and mark every page on the console.
#include "eprom/page_programming.h"

#include <cstdio>
#include <cstdlib>

#include "app/run_options.h"
#include "eprom/rom_access.h"
#include "platform/host.h"

namespace {

void printMark(const char* mark) {
    std::fputs(mark, stderr);
    std::fflush(stderr);
}

// Fills the rest of the last page with the pad byte and returns the length
// rounded up to a whole page. A negative length walks nothing, like 0.
std::uint32_t padToWholePage(std::int32_t length, std::uint8_t* buffer) {
    if (length <= 0) {
        return 0;
    }
    std::uint32_t padded = static_cast<std::uint32_t>(length);
    const std::uint32_t rest = padded % ROM_PAGE_SIZE;
    if (rest != 0) {
        for (std::uint32_t i = padded; i < padded + ROM_PAGE_SIZE - rest; ++i) {
            buffer[i] = ROM_PAD_BYTE;
        }
        padded += ROM_PAGE_SIZE - rest;
    }
    return padded;
}

// The unlock and page-write commands, then the page itself, back to back:
// any pause here would end the part's page load early.
void loadPage(DeviceRecord* record, std::uint32_t offset, const std::uint8_t* page, std::uint8_t* commandByte) {
    *commandByte = SDP_FIRST_COMMAND;
    writeRom(record, SDP_FIRST_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_SECOND_COMMAND;
    writeRom(record, SDP_SECOND_COMMAND_OFFSET, commandByte, 1);
    *commandByte = SDP_PAGE_WRITE_COMMAND;
    writeRom(record, SDP_THIRD_COMMAND_OFFSET, commandByte, 1);
    writeRom(record, offset, page, ROM_PAGE_SIZE);
}

// DATA# polling on the last byte loaded until its bit 7 reads as written.
// Returns 1 then, or 0 when the write cycle has not ended within the limit.
int waitForWriteCycle(DeviceRecord* record, std::uint32_t lastOffset, std::uint8_t expected,
                      std::uint8_t* pollByte) {
    const std::uint64_t start = hostMicroseconds();
    for (;;) {
        readRom(record, lastOffset, pollByte, 1);
        if (((*pollByte ^ expected) & DATA_POLLING_BIT) == 0) {
            return 1;
        }
        if (hostMicroseconds() - start >= DATA_POLLING_LIMIT_US) {
            return 0;
        }
    }
}

// Programs one page and checks it. Returns 0 when its write cycle never
// ended: a part in that state will not program the next page either.
int programPage(DeviceRecord* record, std::uint32_t offset, const std::uint8_t* page, std::uint8_t* scratch,
                std::uint8_t* ioByte) {
    const std::uint32_t lastOffset = offset + ROM_PAGE_SIZE - 1;
    loadPage(record, offset, page, ioByte);
    const std::uint8_t expected = page[ROM_PAGE_SIZE - 1];
    if (!waitForWriteCycle(record, lastOffset, expected, ioByte)) {
        std::fputs("Sector not read back correctly\n", stderr);
        if (runOptions.verbosity >= 1) {
            printMark("X");
        }
        return 0;
    }
    readRom(record, lastOffset, ioByte, 1);
    if (*ioByte != expected) {
        std::fputs("Sector not read back correctly\n", stderr);
    }
    if (runOptions.verbosity >= 1) {
        readRom(record, offset, scratch, ROM_PAGE_SIZE);
        printMark(romBytesDiffer(page, scratch, ROM_PAGE_SIZE) ? "X" : "O");
    }
    return 1;
}

}  // namespace

std::int32_t programImage(DeviceRecord* record, std::int32_t length, std::uint8_t* buffer, int updateAll) {
    std::uint8_t* scratch = static_cast<std::uint8_t*>(std::malloc(ROM_PAGE_SIZE));
    if (scratch == nullptr) {
        std::fputs("Memory allocation error.\n", stderr);
        return 0;
    }
    if (runOptions.verbosity >= 1) {
        std::fputs("Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n", stdout);
    }
    const std::uint32_t padded = padToWholePage(length, buffer);
    std::uint8_t ioByte = 0;
    std::uint32_t offset = 0;
    for (; offset < padded; offset += ROM_PAGE_SIZE) {
        const std::uint8_t* page = buffer + offset;
        readRom(record, offset, scratch, ROM_PAGE_SIZE);
        if (updateAll != 0 || romBytesDiffer(page, scratch, ROM_PAGE_SIZE)) {
            if (!programPage(record, offset, page, scratch, &ioByte)) {
                break;
            }
        } else if (runOptions.verbosity >= 1) {
            printMark(".");
        }
    }
    std::fputs("\n", stderr);
    std::free(scratch);
    return static_cast<std::int32_t>(offset);
}
