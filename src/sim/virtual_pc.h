// The virtual PC: a PCI BIOS, a DPMI host's mapping and PCI devices (the
// supported card with its flash EPROM, the companion chip, plain functions)
// on a virtual clock, serving the functions of platform/host.h.
//
//   sim::Machine machine(sim::defaultMachine());
//   sim::MachineInstallation installed(machine);
//   ... run program code; inspect machine.eprom(slot), machine.trace() ...
//
// A description comes from code, from defaultMachine() or from a machine
// file (parseMachineFile; the format is in docs/machine-format.md).
//
// Behind each modelled BAR and ROM decoder is a RegionOps (read and write
// callbacks); the bus finds it by address through an index that follows every
// configuration write. A card server reaches the same bus with one call per
// access: Machine::configRead/configWrite and memoryRead/memoryWrite.
//
// Power cuts: with FlashFaults::powerCutAfterPages = n, the access that finds
// the nth write cycle ended throws sim::PowerCut (the page is programmed).
// The program's run is abandoned where it stood, as by a real power failure:
// the exception leaves it, and romsmith-sim's sequence ends the run through
// its one end (RunnerParts::abandoned), which saves what the runner keeps
// (the EPROM, the trace, the report). Nothing of the abandoned run is used
// again.
#pragma once

#include "sim/bios_image.h"
#include "sim/flash_eprom.h"
#include "sim/machine.h"
#include "sim/machine_description.h"
#include "sim/trace.h"
