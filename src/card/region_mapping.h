// Mapping the card's ranges on demand, giving them back, and a few register
// operations on the card and its companion.
#pragma once

#include <cstdint>

#include "card/device_record.h"

// Maps the control registers (once) and records their banks' addresses;
// 1 on success, 0 after its message.
int mapControlRegisters(DeviceRecord* record);
int mapCompanionRegisters(DeviceRecord* record);
int mapMemory0(DeviceRecord* record);
int mapMemory1(DeviceRecord* record);
int mapAuxiliaryRegion(DeviceRecord* record);
int mapDummyRegion(DeviceRecord* record);
int mapEpromRegion(DeviceRecord* record);

int enableCompanionMemory(DeviceRecord* record);
void releaseRegion(MemoryRegion* region);
void releaseMemory0(DeviceRecord* record);
void releaseMemory1(DeviceRecord* record);
void closeDevice(DeviceRecord* record);

// Register waits poll bit 31 for at most this long on the host's clock.
constexpr std::uint64_t REGISTER_WAIT_LIMIT_US = 5000;

void setControlLowBits(DeviceRecord* record, std::uint32_t value);
// 1 once bit 31 reads 0; 0 when the wait's time limit was reached first.
int waitRegisterReady(std::uintptr_t registerAddress);
// 1 when both waits ended with bit 31 clear; 0 when one reached its limit.
int clearControlRegister0(DeviceRecord* record);
