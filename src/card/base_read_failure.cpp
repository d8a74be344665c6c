/*
 * Reports a failed base address read on stderr, with register and status.
 */
#include "card/base_read_failure.h"

#include <cstdio>

int reportBaseReadFailure(int index, PciStatus status) {
    std::fprintf(stderr, "Cannot read TARVO/Corvanta CFGBaseAddr%d [%s].\n", index, pciStatusName(status));
    return 0;
}
