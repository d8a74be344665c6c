// romsmith: the program on a real PC running Linux.
#include "common/message_sink.h"
#include "platform/linux/linux_host.h"
#include "programs/romsmith/romsmith_host_run.h"

int main(int argc, char** argv) {
    // Line by line also into a log, so that the lines keep the order in
    // which they were printed beside the unbuffered standard error.
    StandardStreams::bufferOutputByLine();
    StandardStreams terminal;
    hostopts::ConsoleLog console(terminal);
    linuxhost::LinuxHost host({linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE});
    const linuxhost::HostInstallation installed(host);
    return linuxhost::runRomsmith(host, console, argc, argv);
}
