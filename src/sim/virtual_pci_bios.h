// The PCI BIOS (interrupt 1Ah, AH = B1h) of the virtual PC: the program's one
// PCI BIOS service (platform/pci_bios_service.h) over the virtual bus, and
// the faults that make chosen calls fail.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "sim/machine_description.h"
#include "sim/pci_bus.h"

namespace sim {

struct VirtualPciBios {
    BiosDescription bios;
    std::vector<BiosFault> faults;
    std::vector<std::uint32_t> faultMatches;  // calls that matched each fault so far

    void reset(const BiosDescription& description, const std::vector<BiosFault>& biosFaults);
    // One call: `out` starts as a copy of `in` and receives what the BIOS leaves.
    void call(PciBus& bus, const RegisterBlock& in, RegisterBlock& out);

  private:
    bool injectFault(const RegisterBlock& in, RegisterBlock& out);
};

}  // namespace sim
