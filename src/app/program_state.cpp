#include "app/program_state.h"

#include <cstring>

#include "app/flash_part_choice.h"
#include "app/host_sink.h"
#include "app/run_hooks.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "card/chip_table.h"
#include "card/eprom_window.h"
#include "eprom/rom_access.h"
#include "image/image_file.h"

void resetProgramState() {
    runOptions = RunOptions{};
    runOutcome = RunOutcome::Failed;
    mutableRunPageWalk() = PageWalkResult{};
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    std::memset(RomBuffer, 0, sizeof RomBuffer);
    std::memset(DumpBuffer, 0, sizeof DumpBuffer);
    std::memset(DeviceList, 0, sizeof DeviceList);
    deviceCount = 0;
    pciBusCount = 0;
    epromWriteEnabled = 0;
    epromWindowFailed = 0;
    epromRestoreFailed = 0;
    runHooks = nullptr;
    resetFlashPartChoice();
}
