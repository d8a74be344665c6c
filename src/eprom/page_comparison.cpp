#include "eprom/page_comparison.h"

#include <cstdio>
#include <vector>

#include "common/message_sink.h"
#include "eprom/rom_access.h"

namespace {

void notePage(MessageSink& messages, PageComparison* result, std::uint32_t offset, bool written,
              const ComparisonSettings& settings) {
    if (written && result->differingCount < ROM_MAX_PAGES) {
        result->differing[result->differingCount++] = offset;
    }
    ++result->pageCount;
    if (settings.showMarks != 0) {
        messages.errText(written ? "W" : ".");
    }
}

}  // namespace

// The units of a write, as its walk takes them: a sector of a sector-erase
// part, a part page of a page-write part (or 128 bytes for smaller pages).
// The bytes of a unit past the padded image keep the EPROM's own, as the
// walk keeps them, so only those before it can differ.
void comparePages(const EpromBus& bus, std::int32_t length, std::uint8_t* buffer, const ComparisonSettings& settings,
                  PageComparison* result) {
    *result = PageComparison{};
    const FlashPart* part = settings.part;
    const bool bySector = part != nullptr && part->method == FLASH_SECTOR_ERASE;
    std::uint32_t unit = ROM_PAGE_SIZE;
    if (part != nullptr) {
        unit = bySector ? part->sectorSize : (part->pageSize < ROM_PAGE_SIZE ? ROM_PAGE_SIZE : part->pageSize);
    }
    std::vector<std::uint8_t> before(unit);
    const std::uint32_t padded = padToWholePage(length, buffer);
    for (std::uint32_t offset = 0; offset < padded; offset += unit) {
        const std::uint32_t end = padded - offset < unit ? padded : offset + unit;
        readRom(bus, offset, before.data(), end - offset);
        const std::uint8_t* wanted = buffer + offset;
        const bool unitDiffers = romBytesDiffer(wanted, before.data(), static_cast<std::int32_t>(end - offset)) != 0;
        const bool touched = settings.everyPage != 0 || unitDiffers;
        // A sector is erased with -a, or where a byte must gain a bit; then
        // every page of it is programmed. Else only the pages that differ.
        const bool erased = bySector && touched &&
                            (settings.everyPage != 0 || !romBytesOnlyClearBits(wanted, before.data(), end - offset));
        if (erased) {
            ++result->sectorsErased;
        }
        for (std::uint32_t page = offset; page < end; page += ROM_PAGE_SIZE) {
            const bool pageDiffers =
                romBytesDiffer(buffer + page, before.data() + (page - offset), ROM_PAGE_SIZE) != 0;
            const bool written = settings.everyPage != 0 || erased || (bySector ? pageDiffers : unitDiffers);
            notePage(messagesOf(bus), result, page, written, settings);
        }
    }
    if (settings.showMarks != 0) {
        messagesOf(bus).errText("\n");
    }
}
