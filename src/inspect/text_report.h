// The inspector's report for people, on standard output.
#pragma once

#include "inspect/image_report.h"

void printTextReport(const ImageReport& report);
