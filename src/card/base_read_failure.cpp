#include "card/base_read_failure.h"
#include "common/message_sink.h"

#include <cstdio>

int reportBaseReadFailure(MessageSink& messages, int index, PciStatus status) {
    messages.err("Cannot read TARVO/Corvanta CFGBaseAddr%d [%s].\n", index, pciStatusName(status));
    return 0;
}
