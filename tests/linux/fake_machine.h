// A fake sysfs tree and a plain file standing in for /dev/mem, with the Linux
// host pointed at them for the life of the object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/linux/linux_host.h"

class FakeMachine {
public:
    static constexpr std::uint64_t MEMORY_SIZE = 0x200000;  // physical 0 to 2 MB

    FakeMachine();
    ~FakeMachine();

    // A function directory "0000:BB:DD.F" whose config file holds the IDs and
    // class code; `configSize` below 256 stands for what a kernel lets be read.
    void addFunction(const std::string& name, std::uint16_t vendorId, std::uint16_t deviceId,
                     std::uint32_t classCode = 0x030000, std::size_t configSize = 256);
    void setConfigDword(const std::string& name, std::uint32_t offset, std::uint32_t value);
    void setResources(const std::string& name, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);
    void bindDriver(const std::string& name, const std::string& driver);
    void setLockdown(const std::string& text);
    void removeDevicesDirectory();

    std::vector<std::uint8_t> config(const std::string& name) const;
    std::vector<std::uint8_t> memory(std::uint64_t offset, std::size_t count) const;

    std::string root;
    std::string memoryPath;
    // The Linux host pointed at them, installed for the life of the object.
    linuxhost::LinuxHost host;

private:
    std::string functionDirectory(const std::string& name) const;

    linuxhost::HostInstallation installed_;
};

// One PCI BIOS call through the host seam: AX = B100h + function.
RegisterBlock biosCall(std::uint8_t function, std::uint32_t ebx = 0, std::uint32_t ecx = 0, std::uint32_t edx = 0,
                       std::uint32_t esi = 0, std::uint32_t edi = 0);

// The status byte (AH) of a call's result.
std::uint8_t statusOf(const RegisterBlock& out);
