#pragma once

#include <cstdint>
#include <vector>

extern std::vector<std::int32_t> recordedImageLengths;
