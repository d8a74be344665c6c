// A virtual PC with cards and companions for the card layer's tests, and the
// configuration accesses the program made, read back from the trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "card/card_access.h"
#include "card/device_list.h"
#include "card/device_record.h"
#include "sim/virtual_pc.h"

// One configuration-space call of the PCI BIOS, as the program made it.
struct ConfigAccess {
    std::uint8_t function;  // READ_CONFIG_WORD ... WRITE_CONFIG_DWORD
    sim::PciSlot slot;
    std::uint8_t registerNumber;
    std::uint32_t value;  // written, or read back
    std::uint8_t status;

    bool isWrite() const { return function >= 0x0B; }
};

std::string describe(const ConfigAccess& access);

// A doubleword written to one of the card's registers.
struct ExpectedWrite {
    std::uint8_t registerNumber;
    std::uint32_t value;
};

class CardTest : public ::testing::Test {
  protected:
    static constexpr sim::PciSlot CARD{1, 0, 0};
    static constexpr sim::PciSlot COMPANION{1, 0, 1};

    void SetUp() override;
    void TearDown() override;

    // Adds a card of the given IDs with the virtual PC's usual BARs.
    sim::DeviceDescription& addCard(sim::PciSlot slot, std::uint16_t deviceId = 0x0042,
                                    std::uint16_t vendorId = 0x7A7A);
    // Adds an Orbel companion whose BAR0 is `base`.
    sim::DeviceDescription& addCompanion(sim::PciSlot slot, std::uint32_t base = 0xF4000000u);
    // Makes function `function` fail with `status` on its nth call for the
    // register of that slot.
    void failCall(std::uint8_t function, sim::PciSlot slot, std::uint8_t registerNumber, std::uint8_t status,
                  std::uint32_t nth = 1);

    // For the next case of a table: the program's state as at start, a
    // machine of the host bridge alone, no faults and an empty record.
    void startOver();
    // Builds the machine from the description and installs it.
    void build();
    // Builds, lists the cards and clears the trace, as the run does before the opening.
    void buildAndList();
    // buildAndList, then opens device 0 and expects success.
    void buildAndOpen();

    std::vector<ConfigAccess> configAccesses() const;
    std::vector<ConfigAccess> configWrites() const;
    std::size_t mapRequests() const;
    // The configuration writes since the trace was cleared are exactly these
    // doubleword writes to the card, in this order.
    void expectCardWrites(const std::vector<ExpectedWrite>& expected) const;
    // Every configuration access went to one of `slots`.
    void expectConfigAccessesOnlyTo(const std::set<sim::PciSlot>& slots) const;

    sim::MachineDescription description;
    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::MachineInstallation> installed;
    CardAccess cards{};  // the run's cards, as at start
    DeviceRecord record{};
};
