/*
 * Puts QEMU's first processor thread, its other non-processor threads and the calling thread on
 * one processor, using Linux's /proc to find threads and sched_setaffinity to bind them.
 * placeBesideQemu polls until the first processor thread shows up by name, picks the processor,
 * pins the caller and then walks the thread list. The parsing and command-name checks stand apart
 * from it and touch no process.
 */
#include "cardserver/processor_placement.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace cardserver {

namespace {

constexpr auto VCPU_THREAD_WAIT = std::chrono::seconds(10);
constexpr auto VCPU_THREAD_POLL = std::chrono::milliseconds(1);

// Empty when the file can't be opened, which is how a vanished process or thread shows itself to
// the callers.
std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A process that has ended (a zombie, or reaped) has no threads to place.
bool processEnded(pid_t pid) {
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    // The line reads "pid (name) state ...", and the name may itself hold parentheses or spaces,
    // so the last one is the mark; the state letter stands two characters after it.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

bool isVcpuThread(const std::string& name) {
    return name.rfind("CPU ", 0) == 0 && name.find('/') != std::string::npos;
}

// The slash keeps the number whole: "CPU 0/KVM" matches, "CPU 10/KVM" does not.
bool isFirstVcpuThread(const std::string& name) {
    return name.rfind("CPU 0/", 0) == 0;
}

struct ThreadName {
    pid_t tid;
    std::string name;
};

std::vector<ThreadName> threadsOf(pid_t pid) {
    std::vector<ThreadName> threads;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        threads.push_back({static_cast<pid_t>(std::atoi(task.path().filename().c_str())), firstLine(task.path() / "comm")});
    }
    return threads;
}

bool hasFirstVcpuThread(pid_t pid) {
    for (const ThreadName& thread : threadsOf(pid)) {
        if (isFirstVcpuThread(thread.name)) return true;
    }
    return false;
}

// Thread 0 means the calling thread. `processor` must be below CPU_SETSIZE, the room in the set.
bool pin(pid_t thread, int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return ::sched_setaffinity(thread, sizeof set, &set) == 0;
}

}  // namespace

bool parseProcessorPlacement(const std::string& text, ProcessorPlacement& placement) {
    if (text == "any") {
        placement = {true, -1};
        return true;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
    // An empty text also leaves `end` at the terminator, hence its own test. With 8 processors
    // configured "7" passes, while "8" and "7x" fail and leave `placement` as it was.
    if (text.empty() || *end != '\0' || text[0] == '-' || text[0] == '+' || value >= processors ||
        value >= CPU_SETSIZE) {
        return false;
    }
    placement = {false, static_cast<int>(value)};
    return true;
}

bool isQemuCommand(const std::string& program) {
    return fs::path(program).filename().string().rfind("qemu-system-", 0) == 0;
}

// `leaveAlone` is not looked at here, so the caller decides whether to call at all.
std::string placeBesideQemu(pid_t pid, const ProcessorPlacement& placement) {
    const auto deadline = std::chrono::steady_clock::now() + VCPU_THREAD_WAIT;
    bool found = hasFirstVcpuThread(pid);
    while (!found && !processEnded(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(VCPU_THREAD_POLL);
        found = hasFirstVcpuThread(pid);
    }
    if (!found) {
        // Asked again because the process may have ended since the loop's last look.
        return processEnded(pid) ? "" : "QEMU shows no thread named \"CPU 0/...\"";
    }
    const int processor = placement.processor >= 0 ? placement.processor : ::sched_getcpu();
    if (processor < 0 || !pin(0, processor)) {
        return "processor " + std::to_string(processor) + ": " + std::strerror(errno);
    }
    // The first processor thread and every thread that is no processor's
    // (the main loop, which hands the big QEMU lock to the processor thread
    // at each of the guest's timer ticks, and the helpers it starts); the
    // guest's other processors stay where the scheduler puts them.
    for (const ThreadName& thread : threadsOf(pid)) {
        if (isVcpuThread(thread.name) && !isFirstVcpuThread(thread.name)) continue;
        // A thread may end between the listing and this call; ESRCH then means there is nothing
        // left to place.
        if (!pin(thread.tid, processor) && errno != ESRCH) {
            return "processor " + std::to_string(processor) + ": " + std::strerror(errno);
        }
    }
    return "";
}

}  // namespace cardserver
