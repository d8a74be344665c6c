// PCI BIOS services: the program's only road into PCI configuration space.
// Each operation raises the PCI BIOS service once, stores what its caller
// asked for under the operation's own rule, and returns the service's status.
#pragma once

#include <cstdint>

// The 16-bit PCI location: bus number in the high byte, device * 8 + function
// in the low byte.
using pciAddress = std::uint16_t;

// The status of a PCI BIOS call (AH), 0 to 255; 0 is success. Callers may OR
// several together before naming them.
using PciStatus = std::uint32_t;

constexpr PciStatus PCI_SUCCESSFUL = 0x00;
constexpr PciStatus PCI_FUNC_NOT_SUPPORTED = 0x81;
constexpr PciStatus PCI_BAD_VENDOR_ID = 0x83;
constexpr PciStatus PCI_DEVICE_NOT_FOUND = 0x86;
constexpr PciStatus PCI_BAD_REGISTER_NUMBER = 0x87;
constexpr PciStatus PCI_INTERNAL_ERROR = 0xFF;

// "PCI " with P in the lowest byte: what the installation check leaves in EDX.
constexpr std::uint32_t PCI_BIOS_SIGNATURE = 0x20494350;

// PCI BIOS function numbers (AL; AH is always B1h).
constexpr std::uint8_t PCI_FUNCTION_ID = 0xB1;
constexpr std::uint8_t PCI_BIOS_PRESENT = 0x01;
constexpr std::uint8_t FIND_PCI_DEVICE = 0x02;
constexpr std::uint8_t FIND_PCI_CLASS_CODE = 0x03;
constexpr std::uint8_t GENERATE_SPECIAL_CYCLE = 0x06;
constexpr std::uint8_t READ_CONFIG_BYTE = 0x08;
constexpr std::uint8_t READ_CONFIG_WORD = 0x09;
constexpr std::uint8_t READ_CONFIG_DWORD = 0x0A;
constexpr std::uint8_t WRITE_CONFIG_BYTE = 0x0B;
constexpr std::uint8_t WRITE_CONFIG_WORD = 0x0C;
constexpr std::uint8_t WRITE_CONFIG_DWORD = 0x0D;

PciStatus pciBiosPresent(std::uint8_t* hardwareMechanism, std::uint8_t* interfaceMajor,
                         std::uint8_t* interfaceMinor, std::uint8_t* lastBus);
PciStatus pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                        pciAddress* address);
PciStatus pciFindClassCode(std::uint32_t classCode, std::uint16_t index, pciAddress* address);
PciStatus pciGenerateSpecialCycle(std::uint8_t busNumber, std::uint32_t specialCycleData);
PciStatus pciReadConfigByte(pciAddress address, std::uint8_t registerNumber, std::uint8_t* value);
PciStatus pciReadConfigWord(pciAddress address, std::uint8_t registerNumber, std::uint16_t* value);
PciStatus pciReadConfigDword(pciAddress address, std::uint8_t registerNumber, std::uint32_t* value);
PciStatus pciWriteConfigByte(pciAddress address, std::uint8_t registerNumber, std::uint8_t value);
PciStatus pciWriteConfigWord(pciAddress address, std::uint8_t registerNumber, std::uint16_t value);
PciStatus pciWriteConfigDword(pciAddress address, std::uint8_t registerNumber, std::uint32_t value);
PciStatus pciReadClassCode(pciAddress address, std::uint32_t* classCode);

// The constant name text of a status ("PCI_SUCCESSFUL", ...); any value not
// in the table, also above 0xFF, is "PCI_UNKNOWN_ERROR".
const char* pciStatusName(std::uint32_t status);
