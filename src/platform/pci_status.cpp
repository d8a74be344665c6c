// Name texts of the PCI BIOS statuses, for messages.
#include "platform/pci_bios.h"

// Maps a status code to the name of its constant, as a string literal the caller must not free. A
// code without a case, such as the service's PCI_ACCESS_FAILED, gives "PCI_UNKNOWN_ERROR".
const char* pciStatusName(std::uint32_t status) {
    switch (status) {
        case PCI_SUCCESSFUL:
            return "PCI_SUCCESSFUL";
        case PCI_FUNC_NOT_SUPPORTED:
            return "PCI_FUNC_NOT_SUPPORTED";
        case PCI_BAD_VENDOR_ID:
            return "PCI_BAD_VENDOR_ID";
        case PCI_DEVICE_NOT_FOUND:
            return "PCI_DEVICE_NOT_FOUND";
        case PCI_BAD_REGISTER_NUMBER:
            return "PCI_BAD_REGISTER_NUMBER";
        case PCI_INTERNAL_ERROR:
            return "PCI_INTERNAL_ERROR";
        default:
            return "PCI_UNKNOWN_ERROR";
    }
}
