#include "inspect/checksum_fix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/message_sink.h"
#include "files/whole_file.h"
#include "image/image_layout.h"

namespace {

// Why a fixed copy cannot be made, or null when it can.
const char* refusalFor(const ImageReport& r) {
    switch (r.load) {
        case LoadState::Unreadable: return "it cannot be read";
        case LoadState::TooBig: return "romsmith does not take files longer than 65536 bytes";
        case LoadState::Loaded: break;
    }
    if (!r.signature) return "it fails the checks by more than its checksum: it does not start with 55 AA";
    if (r.length <= IMAGE_CHECKSUM_OFFSET) return "it is too short to hold the checksum byte at offset 6";
    return nullptr;
}

}  // namespace

ChecksumFix writeFixedCopy(MessageSink& messages, const ImageReport& report, const std::string& outPath) {
    ChecksumFix fix{};
    if (const char* refusal = refusalFor(report)) {
        messages.err("romsmith-image: cannot fix '%s': %s\n", report.path.c_str(), refusal);
        return fix;
    }
    std::vector<std::uint8_t> copy(report.bytes.begin(), report.bytes.begin() + report.length);
    fix.previousByte = report.checksumByte;
    fix.newByte = report.neededChecksumByte;
    copy[IMAGE_CHECKSUM_OFFSET] = fix.newByte;
    std::string reason;
    if (files::writeWholeFile(outPath, copy, {}, reason) != files::WholeFileResult::written) {
        messages.err("romsmith-image: cannot write '%s': %s\n", outPath.c_str(), reason.c_str());
        return fix;
    }
    fix.written = true;
    ImageReport written = inspectImageFile(messages, outPath);
    fix.copyPasses = written.passes;
    fix.pciRuleHeldBefore = report.pciRom.state == PciRomRule::Holds;
    fix.pciRuleHoldsAfter = written.pciRom.state == PciRomRule::Holds;
    return fix;
}
