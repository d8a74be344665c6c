// The supported cards present, and the search that finds them.
#pragma once

#include "common/message_sink.h"
#include "platform/pci_bios.h"

constexpr int MAX_DEVICES = 16;

// The cards found, in chip table order and within one chip in the PCI BIOS's
// order; a card's place in the list is its device number.
struct DeviceList {
    pciAddress addresses[MAX_DEVICES];  // entries from deviceCount on hold 0
    int deviceCount;
    int pciBusCount;  // 0 until the PCI BIOS access is initialised, then lastBus + 1
};

struct ChipEntry;

// Checks for the PCI BIOS and lists the supported cards. Without a PCI BIOS
// (after its message) the list is empty and its pciBusCount 0.
DeviceList initPciAccess(MessageSink& messages);

// The same search, printing nothing: the PCI BIOS's status goes to
// `*biosStatus`, and with `chips` (MAX_DEVICES entries) each card's chip, as
// the search found it, beside its place in the list.
DeviceList searchPciCards(PciStatus* biosStatus, const ChipEntry** chips);

// The message of a search that found no PCI BIOS.
void reportMissingPciBios(MessageSink& messages, PciStatus status);

// Fills `list` (and, when not null, `chips`) with the supported cards found,
// at most MAX_DEVICES; their number.
int enumerateDevices(pciAddress* list, const ChipEntry** chips = nullptr);
