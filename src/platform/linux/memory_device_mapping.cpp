// Physical mapping through the memory device: a page-aligned, shared mmap of
// /dev/mem opened with O_SYNC, so that the kernel maps the range uncached and
// every load and store reaches the bus in program order. Mappings stay for
// the life of the process, as the program expects.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/host.h"
#include "platform/linux/host_settings.h"
#include "platform/linux/safety_checks.h"

int hostMapPhysical(std::uint32_t physicalBase, std::uint32_t size, std::uintptr_t* linearAddress) {
    using namespace linuxhost;
    if (size == 0 || !rangeMayBeMapped(physicalBase)) {
        return 0;
    }
    const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t firstPage = physicalBase & ~(pageSize - 1);
    const std::uint64_t end = static_cast<std::uint64_t>(physicalBase) + size;
    const std::uint64_t length = (end - firstPage + pageSize - 1) & ~(pageSize - 1);

    int fd = ::open(hostSettings().memoryDevicePath.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        reportMemoryDeviceRefusal(true, errno, physicalBase, size);
        return 0;
    }
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(firstPage));
    int error = errno;
    ::close(fd);  // the mapping outlives the descriptor
    if (mapped == MAP_FAILED) {
        reportMemoryDeviceRefusal(false, error, physicalBase, size);
        return 0;
    }
    *linearAddress = reinterpret_cast<std::uintptr_t>(mapped) + (physicalBase - firstPage);
    return 1;
}
