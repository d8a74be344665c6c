// romsmith: the program on a real PC running Linux.
#include "platform/linux/linux_host.h"
#include "platform/linux/romsmith_host_run.h"

int main(int argc, char** argv) {
    linuxhost::configure(linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE);
    return linuxhost::runRomsmith(argc, argv);
}
