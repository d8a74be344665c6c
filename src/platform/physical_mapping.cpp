// Physical ranges of the PCI bus made reachable at a linear address through
// the DPMI host's mapping service. Mappings are never given back.
#include "platform/physical_mapping.h"

int mapPhysical(std::uint32_t physicalAddress, std::uint32_t size, std::uintptr_t* linearAddress) {
    // Below 1 MB lies the real-mode memory, which the host maps by itself.
    if (physicalAddress < LOWEST_MAPPABLE_ADDRESS || size == 0) {
        return 0;
    }
    std::uintptr_t linear = 0;
    if (hostMapPhysical(physicalAddress, size, &linear) != 1) {
        return 0;
    }
    *linearAddress = linear;
    return 1;
}

std::uintptr_t mapRegion(std::uint32_t physicalAddress, std::uint32_t size, int writable) {
    (void)writable;  // every mapping can be read and written
    std::uintptr_t linear = 0;
    if (mapPhysical(physicalAddress, size, &linear) != 1) {
        return 0;
    }
    return linear;
}

void releaseMapping(std::uintptr_t linearAddress, std::uint32_t size) {
    (void)linearAddress;
    (void)size;
}

int mappingServicePresent() {
    return 1;
}

int peekPhysicalDword(std::uint32_t physicalAddress, std::uint32_t* value) {
    if (!mappingServicePresent()) {
        return 0;
    }
    std::uintptr_t linear = 0;
    if (mapPhysical(physicalAddress, sizeof(std::uint32_t), &linear) != 1) {
        return 0;
    }
    *value = hostRead32(linear);
    releaseMapping(linear, sizeof(std::uint32_t));
    return 1;
}

int pokePhysicalDword(std::uint32_t physicalAddress, std::uint32_t value) {
    if (!mappingServicePresent()) {
        return 0;
    }
    std::uintptr_t linear = 0;
    if (mapPhysical(physicalAddress, sizeof(std::uint32_t), &linear) != 1) {
        return 0;
    }
    hostWrite32(linear, value);
    releaseMapping(linear, sizeof(std::uint32_t));
    return 1;
}
