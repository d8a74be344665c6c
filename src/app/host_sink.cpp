#include "app/host_sink.h"

namespace {

const ProgrammingSink* installedSink = nullptr;
PageWalkResult lastWalk{};

}  // namespace

void useHostProgrammingSink(const ProgrammingSink* sink) {
    installedSink = sink;
}

const ProgrammingSink* hostProgrammingSink() {
    return installedSink;
}

const PageWalkResult& runPageWalk() {
    return lastWalk;
}

PageWalkResult& mutableRunPageWalk() {
    return lastWalk;
}
