#include "card/base_read_failure.h"
#include "common/message_sink.h"

#include <cstdio>

int reportBaseReadFailure(int index, PciStatus status) {
    messages.err("Cannot read TARVO/Corvanta CFGBaseAddr%d [%s].\n", index, pciStatusName(status));
    return 0;
}
