// Reading the opened card's PCI identity into the run options: the device ID
// is read only after the vendor ID read succeeded.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "card/card_hardware.h"
#include "card/card_ids.h"
#include "card_fixture.h"
#include "support/capture.h"

namespace {

struct IdsCase {
    const char* name;
    std::optional<std::uint8_t> failingRegister;  // the read that fails, if any
    PciStatus status;
    std::vector<std::uint8_t> registersRead;
    std::optional<std::uint32_t> deviceId;  // what cardDeviceId holds afterwards, where it has a meaning
};

class CardIdsTest : public CardTest {};

TEST_F(CardIdsTest, DeviceIdIsReadOnlyAfterTheVendorId) {
    const IdsCase cases[] = {
        {"both reads succeed", std::nullopt, PCI_SUCCESSFUL, {PCI_VENDOR_ID_REGISTER, PCI_DEVICE_ID_REGISTER}, 0x7A42},
        // The device ID keeps its value: 0, as at the start of a run.
        {"vendor ID read fails", PCI_VENDOR_ID_REGISTER, PCI_BAD_REGISTER_NUMBER, {PCI_VENDOR_ID_REGISTER}, 0},
        {"device ID read fails", PCI_DEVICE_ID_REGISTER, PCI_DEVICE_NOT_FOUND,
         {PCI_VENDOR_ID_REGISTER, PCI_DEVICE_ID_REGISTER}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        addCard(CARD, 0x7A42, 0x1B6E);
        if (c.failingRegister) {
            // The opening reads the device ID once itself; the vendor ID not at all.
            const std::uint32_t nth = *c.failingRegister == PCI_DEVICE_ID_REGISTER ? 2 : 1;
            failCall(READ_CONFIG_WORD, CARD, *c.failingRegister, static_cast<std::uint8_t>(c.status), nth);
        }
        buildAndOpen();
        machine->trace().clear();

        PciStatus status = 0xFFFF;
        CardIds ids = {0, 0};
        const CapturedOutput output = captureOutput([&] { status = readCardIds(&record, &ids); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(output.err, "");
        const std::vector<ConfigAccess> accesses = configAccesses();
        ASSERT_EQ(accesses.size(), c.registersRead.size());
        for (std::size_t i = 0; i < accesses.size(); ++i) {
            SCOPED_TRACE(describe(accesses[i]));
            EXPECT_EQ(accesses[i].function, READ_CONFIG_WORD);
            EXPECT_EQ(accesses[i].slot, CARD);
            EXPECT_EQ(accesses[i].registerNumber, c.registersRead[i]);
        }
        if (!c.failingRegister) {
            EXPECT_EQ(ids.vendorId, 0x1B6Eu);
        }
        if (c.deviceId) {
            EXPECT_EQ(ids.deviceId, *c.deviceId);
        }
    }
}

}  // namespace
