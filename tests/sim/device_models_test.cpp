// The virtual PC's device models against the program's chip table: the two
// are written apart (the model from the hardware, the table for the
// program), so a chip added to one and not the other shows here.
#include <gtest/gtest.h>

#include "card/chip_table.h"
#include "sim/device_model.h"

namespace {

TEST(DeviceModels, EverySupportedChipIsACardAndOnlyThose) {
    int rows = 0;
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip, ++rows) {
        SCOPED_TRACE(chip->displayName);
        EXPECT_EQ(sim::resolveKind(sim::DeviceKind::Automatic, chip->vendorId, chip->deviceId), sim::DeviceKind::Card);
    }
    int modelled = 0;
    for (const sim::PciId* id = sim::CORVANTA_CARD_MODEL.ids; id->vendorId != 0; ++id) ++modelled;
    EXPECT_EQ(modelled, rows);
    EXPECT_EQ(sim::resolveKind(sim::DeviceKind::Automatic, ORVANE_VENDOR_ID, COMPANION_DEVICE_ID),
              sim::DeviceKind::Companion);
    EXPECT_EQ(sim::resolveKind(sim::DeviceKind::Automatic, 0x1B6E, 0x0042), sim::DeviceKind::Plain);
    EXPECT_EQ(sim::resolveKind(sim::DeviceKind::Plain, 0x7A7A, 0x0042), sim::DeviceKind::Plain);
}

}  // namespace
