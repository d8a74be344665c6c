// The inspector's report for people, on standard output.
#pragma once

#include "common/message_sink.h"
#include "inspect/image_report.h"

void printTextReport(MessageSink& messages, const ImageReport& report);
