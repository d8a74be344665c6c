#include "eprom/page_comparison.h"

#include <cstdio>

#include "common/message_sink.h"
#include "eprom/rom_access.h"

void comparePages(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer, const ComparisonSettings& settings,
                  PageComparison* result) {
    *result = PageComparison{};
    std::uint8_t page[ROM_PAGE_SIZE];
    const std::uint32_t padded = padToWholePage(length, buffer);
    for (std::uint32_t offset = 0; offset < padded; offset += ROM_PAGE_SIZE) {
        readRom(bus, offset, page, ROM_PAGE_SIZE);
        const bool differs = settings.everyPage != 0 || romBytesDiffer(buffer + offset, page, ROM_PAGE_SIZE);
        if (differs && result->differingCount < ROM_MAX_PAGES) {
            result->differing[result->differingCount++] = offset;
        }
        ++result->pageCount;
        if (settings.showMarks != 0) {
            messagesOf(bus).errText(differs ? "W" : ".");
        }
    }
    if (settings.showMarks != 0) {
        messagesOf(bus).errText("\n");
    }
}
