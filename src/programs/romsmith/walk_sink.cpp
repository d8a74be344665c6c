#include "programs/romsmith/walk_sink.h"

#include "app/walk_notices.h"
#include "platform/linux/realtime_hold.h"

namespace linuxhost {

const ProgrammingSink WALK_SINK = {
    nullptr,
    [](void*, std::uint32_t offset) {
        announceFirstStore(offset);
        holdRealTime();
        return 1;
    },
    nullptr,
    [](void*, const PageWalkResult& result) {
        releaseRealTime();
        announceWalkOutcome(result);
    },
};

}  // namespace linuxhost
