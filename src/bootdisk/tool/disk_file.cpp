#include "bootdisk/tool/disk_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/path_checks.h"

namespace bootdisk {

bool readDiskFile(const std::string& path, std::vector<std::uint8_t>& disk, std::string& error) {
    std::string problem;
    const int fd = files::openRegularFile(path, problem);
    if (fd < 0) {
        error = "cannot read " + path + " (" + problem + "): give the disk's image file";
        return false;
    }
    constexpr std::size_t limit = MAX_DISK_SECTORS * SECTOR_SIZE;
    disk.clear();
    std::uint8_t chunk[1 << 16];
    while (disk.size() < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - disk.size());
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path + " (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        disk.insert(disk.end(), chunk, chunk + got);
    }
    ::close(fd);
    return true;
}

}  // namespace bootdisk
