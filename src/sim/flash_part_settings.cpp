// A virtual flash part made from an entry of the program's own part table,
// so that every part the program knows can be rehearsed. The model takes the
// entry's longest times as its own.
#include "eprom/flash_parts.h"
#include "sim/machine_description.h"

namespace sim {

bool flashSettingsForPart(const std::string& name, FlashSettings& settings) {
    const FlashPart* part = findFlashPartByName(name.c_str());
    if (part == nullptr) {
        return false;
    }
    settings.partName = part->name;
    settings.manufacturerCode = part->manufacturerCode;
    settings.deviceCode = part->deviceCode;
    if (part->method == FLASH_PAGE_WRITE) {
        settings.kind = FlashKind::PageWrite;
        settings.pageSize = part->pageSize;
        settings.timings.writeCycleUs = part->writeCycleUs;
    } else {
        settings.kind = FlashKind::SectorErase;
        settings.sectorSize = part->sectorSize;
        settings.timings.byteProgramUs = part->byteProgramUs;
        settings.timings.sectorEraseUs = part->sectorEraseUs;
    }
    return true;
}

}  // namespace sim
