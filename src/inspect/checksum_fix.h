// Writing a copy of an image whose checksum byte makes it pass the program's
// check; the input file is never written.
#pragma once

#include <string>

#include "common/message_sink.h"
#include "inspect/image_report.h"

struct ChecksumFix {
    bool written;
    std::uint8_t previousByte;
    std::uint8_t newByte;
    bool copyPasses;           // the copy, read back with the program's loader, passes its checks
    bool pciRuleHeldBefore;
    bool pciRuleHoldsAfter;
};

// Writes the copy of the image described by `report` to `outPath`. On a
// refusal or a failed write it prints why on standard error and returns a
// fix with `written` false.
ChecksumFix writeFixedCopy(MessageSink& messages, const ImageReport& report, const std::string& outPath);
