// The EPROM window: aperture 2 moves onto aperture 1's base, and the card
// decodes its expansion ROM in the range aperture 2 gave up.
#include "card/eprom_window.h"

#include <cstdio>

#include "card/card_hardware.h"

int enableEpromWrite(DeviceRecord* record) {
    // A mapping made before the window opened would sit at the old ROM base.
    if (record->epromRegion.linearAddress != 0 && epromWriteEnabled == 0) {
        std::fprintf(stderr, "Cannot change EPROM Write Enable if EPROM already mapped in\n");
        return 0;
    }
    // Open already: reading the moved registers again would lose what the
    // restore must put back.
    if (record->windowMoved != 0) {
        return 1;
    }
    std::uint32_t aperture1 = 0;
    std::uint32_t aperture2 = 0;
    std::uint32_t romBase = 0;
    const PciStatus status1 = pciReadConfigDword(record->cardAddress, PCI_BASE_ADDRESS_1, &aperture1);
    const PciStatus status2 = pciReadConfigDword(record->cardAddress, PCI_BASE_ADDRESS_2, &aperture2);
    const PciStatus statusRom = pciReadConfigDword(record->cardAddress, PCI_ROM_ADDRESS, &romBase);
    aperture1 &= ~PCI_BASE_TYPE_BITS;
    aperture2 &= ~PCI_BASE_TYPE_BITS;
    if (status1 == PCI_SUCCESSFUL && status2 == PCI_SUCCESSFUL && statusRom == PCI_SUCCESSFUL) {
        record->savedRomBase = romBase;
        (void)pciWriteConfigDword(record->cardAddress, PCI_BASE_ADDRESS_2, aperture1);
        record->memory1.physicalBase = aperture1;
        (void)pciWriteConfigDword(record->cardAddress, PCI_ROM_ADDRESS, aperture2 | PCI_ROM_DECODE_ENABLE);
        record->epromRegion.physicalBase = aperture2;
        record->windowMoved = 1;
    }
    epromWriteEnabled = 1;
    return 1;
}

int restoreEpromWindow(DeviceRecord* record) {
    // A window never moved holds nothing read from the card to put back.
    if (record->windowMoved == 0) {
        return 1;
    }
    const PciStatus romStatus =
        pciWriteConfigDword(record->cardAddress, PCI_ROM_ADDRESS, record->savedRomBase & ~PCI_ROM_DECODE_ENABLE);
    const PciStatus apertureStatus =
        pciWriteConfigDword(record->cardAddress, PCI_BASE_ADDRESS_2, record->epromRegion.physicalBase);
    return romStatus == PCI_SUCCESSFUL && apertureStatus == PCI_SUCCESSFUL ? 1 : 0;
}
