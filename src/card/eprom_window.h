// The EPROM window: the card decodes its expansion ROM at the base that its
// second aperture gives up, and puts everything back when the card is closed.
#pragma once

#include "card/device_record.h"

// Set by the first opening of the window; nothing clears it.
extern int epromWriteEnabled;

int enableEpromWrite(DeviceRecord* record);
int restoreEpromWindow(DeviceRecord* record);
