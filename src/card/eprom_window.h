// The EPROM window: the card decodes its expansion ROM at the base that its
// second aperture gives up, and puts everything back when the card is closed.
#pragma once

#include "card/device_record.h"

// The run's flags of the window (epromWriteEnabled, epromRestoreFailed)
// live in the record's CardAccess.

// 1 when the window is open: both registers written and read back as
// written (also when it was open already; nothing changes then). 0 when it
// refuses because the EPROM region is mapped before any window was opened,
// and when a register could not be read, written or read back as written;
// what was moved is then put back.
int enableEpromWrite(DeviceRecord* record);
// Puts back the values read when the window was moved, with the ROM decoder
// off; 1 when both writes succeeded. A failed write is reported in one line
// naming the register left changed, and sets the access's epromRestoreFailed. A window
// never moved is left alone: 1.
int restoreEpromWindow(DeviceRecord* record);
