// A few register operations on the card and its companion.
#pragma once

#include <cstdint>

#include "card/device_record.h"

int enableCompanionMemory(DeviceRecord* record);

// Register waits poll bit 31 for at most this long on the host's clock.
constexpr std::uint64_t REGISTER_WAIT_LIMIT_US = 5000;

void setControlLowBits(DeviceRecord* record, std::uint32_t value);
// 1 once bit 31 reads 0; 0 when the wait's time limit was reached first.
int waitRegisterReady(std::uintptr_t registerAddress);
// 1 when both waits ended with bit 31 clear; 0 when one reached its limit.
int clearControlRegister0(DeviceRecord* record);
