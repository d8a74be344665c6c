// Process-wide state of the card access layer, zero at program start.
#include "card/chip_table.h"
#include "card/eprom_window.h"

pciAddress DeviceList[MAX_DEVICES];
int deviceCount = 0;
int pciBusCount = 0;
int epromWriteEnabled = 0;
int epromWindowFailed = 0;
int epromRestoreFailed = 0;
