#pragma once

#include <cstdint>
#include <vector>

#include "app/run_outcome.h"

extern std::vector<std::int32_t> recordedImageLengths;
// What the stand-in card update returns (Written unless a test says otherwise).
extern RunOutcome recordedCardOutcome;
