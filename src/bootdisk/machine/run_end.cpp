#include "run_end.h"

#include "console.h"
#include "port_io.h"

extern "C" void flushStandardStreams();

namespace bootdisk {

namespace {

void (*runEndKeeper)(int status) = nullptr;
bool ending = false;
bool restartAtEnd = false;
std::uint16_t exitPort = 0;

// Packed because lidt expects the base directly after the 16-bit limit.
struct [[gnu::packed]] EmptyTable {
    std::uint16_t limit;
    std::uint32_t base;
};
const EmptyTable noInterrupts{0, 0};

void debugExit(int status) {
    if (exitPort != 0) {
        outByte(exitPort, static_cast<std::uint8_t>(status < 0 ? 0x7f : status));
    }
}

}  // namespace

void resetMachine() {
    outByte(0x64, 0xfe);  // the keyboard controller's reset line
    asm volatile("lidt %0; int3" : : "m"(noInterrupts));  // else a triple fault
    for (;;) asm volatile("hlt");
}

void setRunEndKeeper(void (*keeper)(int status)) {
    runEndKeeper = keeper;
}

void setRestartAtEnd(bool restart) {
    restartAtEnd = restart;
}

void setDebugExitPort(std::uint16_t port) {
    exitPort = port;
}

void endRun(int status) {
    flushStandardStreams();
    if (!ending) {
        ending = true;
        if (runEndKeeper != nullptr) runEndKeeper(status);
    }
    if (restartAtEnd && runEndKeeper != nullptr) {
        consoleText("romsmith: the run is kept on the disk; restarting\n");
        debugExit(status);
        resetMachine();
    }
    consoleText("romsmith: remove the disk and press a key to restart\n");
    debugExit(status);
    waitForKey();
    resetMachine();
}

}  // namespace bootdisk
