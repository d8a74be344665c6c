// The inspector's report as JSON: the same facts as the text report.
#pragma once

#include "inspect/image_report.h"
#include "common/json_writer.h"

// Writes one image's report as a JSON object.
void writeJsonReport(JsonWriter& json, const ImageReport& report);
