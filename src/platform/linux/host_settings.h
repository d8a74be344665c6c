// The Linux host's paths and the state its safety checks keep per process.
#pragma once

#include <string>

#include "common/message_sink.h"

namespace linuxhost {

struct HostSettings {
    std::string sysfsRoot;
    std::string memoryDevicePath;
    // Where the host's own lines go (a refusal of the kernel's): the run's
    // sink while one runs, else the process's streams.
    MessageSink* messages = nullptr;
};

// The host's lines go to `messages` (null: the process's streams).
void sendHostLinesTo(MessageSink* messages);

const HostSettings& hostSettings();

// Forgets the verdicts of the safety checks (each card is checked afresh).
void forgetSafetyVerdicts();

}  // namespace linuxhost
