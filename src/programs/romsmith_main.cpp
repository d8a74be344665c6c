// romsmith: the program on a real PC running Linux.
#include <cstdio>

#include "app/host_sink.h"
#include "app/program_run.h"
#include "app/version.h"
#include "platform/linux/host_options.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/walk_sink.h"

int main(int argc, char** argv) {
    // Line by line also into a log, so that the lines keep the order in
    // which they were printed beside the unbuffered standard error.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    const linuxhost::HostOptions options = linuxhost::parseHostOptions(argc, argv);
    if (options.help) {
        std::fputs(linuxhost::HOST_USAGE, stdout);
        return EXIT_STATUS_SUCCESS;
    }
    if (options.version) {
        std::printf("romsmith %s\n", ROMSMITH_VERSION);
        return EXIT_STATUS_SUCCESS;
    }
    linuxhost::configure(linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE);
    useHostProgrammingSink(&linuxhost::WALK_SINK);
    // The program sees its own name and then its own arguments.
    const int skipped = options.firstProgramArgument - 1;
    argv[skipped] = argv[0];
    return runProgram(argc - skipped, argv + skipped);
}
