// The virtual PC: a PCI BIOS, a DPMI host's mapping and PCI devices (the
// supported card with its flash EPROM, the companion chip, plain functions)
// on a virtual clock, serving the functions of platform/host.h.
//
//   sim::Machine machine(sim::defaultMachine());
//   sim::MachineInstallation installed(machine);
//   ... run program code; inspect machine.eprom(slot), machine.trace() ...
//
// Power cuts: with FlashFaults::powerCutAfterPages = n, the access that finds
// the nth write cycle ended throws sim::PowerCut (the page is programmed).
// A runner catches it outside the program and ends the process itself.
#pragma once

#include "sim/bios_image.h"
#include "sim/flash_eprom.h"
#include "sim/machine.h"
#include "sim/machine_description.h"
#include "sim/trace.h"
