#include "app/walk_time_notice.h"

#include <cstdio>

#include "common/message_sink.h"
#include "eprom/walk_estimate.h"

void announceWalkTime(const Run& run, std::int32_t imageLength) {
    MessageSink& messages = messagesOf(run);
    if (!shown(run.options, PROGRESS_MESSAGES) || imageLength <= 0) {
        return;
    }
    const FlashPart& part = run.flashPart != nullptr ? *run.flashPart : *defaultFlashPart();
    const WalkEstimate estimate = estimateWalk(part, run.imageBuffer, run.romBuffer,
                                               static_cast<std::uint32_t>(imageLength), run.options.updateAll);
    if (estimate.longestUs <= WALK_TIME_NOTICE_US) {
        return;
    }
    // Whole seconds, rounded up: "at most" stays true.
    const unsigned long long seconds = (estimate.longestUs + 999999) / 1000000;
    const unsigned units = static_cast<unsigned>(estimate.units);
    if (estimate.bySector) {
        messages.err("romsmith: about %llu s at most: %u sector%s of %u KB to erase and program (the marks "
                     "of a sector come when it is done)\n", seconds, units, units == 1 ? "" : "s",
                     static_cast<unsigned>(estimate.unitSize / 1024));
    } else {
        messages.err("romsmith: about %llu s at most: %u page%s of %u bytes\n", seconds, units,
                     units == 1 ? "" : "s", static_cast<unsigned>(estimate.unitSize));
    }
}
