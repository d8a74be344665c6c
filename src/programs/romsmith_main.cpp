// romsmith: the program on a real PC running Linux.
#include "app/program_run.h"
#include "platform/linux/linux_host.h"

int main(int argc, char** argv) {
    linuxhost::configure(linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE);
    return runProgram(argc, argv);
}
