// The EPROM window: the card decodes its expansion ROM at the base that its
// second aperture gives up, and puts everything back when the card is closed.
#pragma once

#include "card/device_record.h"

// Set by the first opening of the window; nothing clears it.
extern int epromWriteEnabled;

// 0 only when it refuses because the EPROM region is mapped before any
// window was opened; 1 otherwise, also when a register read failed (the
// window then stays as it was) and when the window is open already (nothing
// changes).
int enableEpromWrite(DeviceRecord* record);
// Puts back the values read when the window was moved, with the ROM decoder
// off; 1 when both writes succeeded. A window never moved is left alone: 1.
int restoreEpromWindow(DeviceRecord* record);
