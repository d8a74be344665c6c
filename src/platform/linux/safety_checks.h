// Checks made before anything is written to a card: each refusal is one line
// on standard error that names the card and says what to do. They are the
// only messages the Linux host prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/sysfs_pci.h"

namespace linuxhost {

// True when configuration writes to the function at `location` may go ahead:
// the process runs as root, the kernel is not locked down and no kernel
// driver is bound to any function of its slot (a card and its companion chip
// share one). Decided once per slot; a refusal is printed once.
bool cardMayBeWritten(const PciLocation& location);

// Why configuration writes to the function at `location` would be refused
// (the text of the refusal line, without "romsmith: "), or nothing. Prints
// nothing and decides nothing for later.
std::optional<std::string> writeRefusal(const PciLocation& location);

// True when physical memory at `physicalBase` may be mapped: the checks of
// the card whose resources hold the address, or, for an address that no
// function claims, the checks of root and lockdown alone.
bool rangeMayBeMapped(std::uint32_t physicalBase);

// Says, once a run, that a function's configuration file could not be opened
// for reading (EACCES, EPERM): the kernel shows it to root only.
void reportConfigReadRefused(const PciLocation& location, int error);

// Says why the memory device refused to open (`opening`) or to map the range,
// for the refusals a user can do something about (EPERM, EACCES, EAGAIN).
void reportMemoryDeviceRefusal(bool opening, int error, std::uint32_t physicalBase, std::uint32_t size);

}  // namespace linuxhost
