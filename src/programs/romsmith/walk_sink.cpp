#include "programs/romsmith/walk_sink.h"

#include "app/walk_notices.h"
#include "platform/linux/realtime_hold.h"
#include "platform/linux/walk_pause.h"

namespace linuxhost {

ProgrammingSink walkSink(Run& run) {
    return {
        &run,
        [](void* context, std::uint32_t) {
            holdRealTime(messagesOf(*static_cast<const Run*>(context)));
            return 1;
        },
        nullptr,
        [](void* context, const PageWalkResult& result) {
            releaseRealTime();
            announceWalkOutcome(*static_cast<const Run*>(context), result);
        },
        [](void*, std::uint32_t microseconds) { pauseWalk(microseconds); },
    };
}

}  // namespace linuxhost
