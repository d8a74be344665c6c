// The opened card's PCI identity, read into the run options.
#include "image/personalise.h"

#include "app/run_options.h"
#include "card/card_hardware.h"

PciStatus readCardIds(const DeviceRecord* record) {
    std::uint16_t value = 0;
    PciStatus status = pciReadConfigWord(record->cardAddress, PCI_VENDOR_ID_REGISTER, &value);
    runOptions.cardVendorId = value;
    if (status == PCI_SUCCESSFUL) {
        status = pciReadConfigWord(record->cardAddress, PCI_DEVICE_ID_REGISTER, &value);
        runOptions.cardDeviceId = value;
    }
    return status;
}
