// The boot sector and the program as the build assembled and linked them,
// carried inside romsmith-bootdisk.
#pragma once

#include <cstdint>
#include <vector>

namespace bootdisk {

std::vector<std::uint8_t> bootSectorCode();
std::vector<std::uint8_t> bootProgramCode();

}  // namespace bootdisk
