#include "card/base_read_failure.h"

#include <cstdio>

#include "common/message_sink.h"

int reportBaseReadFailure(MessageSink& messages, int index, PciStatus status) {
    messages.err("Cannot read TARVO/Corvanta CFGBaseAddr%d [%s].\n", index, pciStatusName(status));
    return 0;
}
