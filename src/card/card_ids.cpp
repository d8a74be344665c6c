/*
 * Reads both IDs through one 16-bit temporary, widening each; a failed vendor read skips the
 * device ID and returns its own status.
 */
#include "card/card_ids.h"

#include "platform/pci_config_header.h"

PciStatus readCardIds(const DeviceRecord* record, CardIds* ids) {
    std::uint16_t value = 0;
    PciStatus status = pciReadConfigWord(record->cardAddress, PCI_VENDOR_ID_REGISTER, &value);
    ids->vendorId = value;
    if (status == PCI_SUCCESSFUL) {
        status = pciReadConfigWord(record->cardAddress, PCI_DEVICE_ID_REGISTER, &value);
        ids->deviceId = value;
    }
    return status;
}
