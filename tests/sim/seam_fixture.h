// A machine with one card at 01:00.0, installed as the host, and helpers
// that reach it only through platform/host.h as the program does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/host.h"
#include "sim/virtual_pc.h"

constexpr sim::PciSlot CARD_SLOT{1, 0, 0};
constexpr std::uint32_t ROM_WINDOW = 0xF4080000u;

inline sim::MachineDescription oneCardMachine(const sim::FlashFaults& faults = {}) {
    sim::MachineDescription description;
    sim::DeviceDescription card = sim::cardDescription(CARD_SLOT);
    card.flashFaults = faults;
    description.devices.push_back(card);
    return description;
}

inline RegisterBlock biosCall(std::uint8_t function, std::uint32_t ebx = 0, std::uint32_t ecx = 0,
                              std::uint32_t edx = 0, std::uint32_t esi = 0, std::uint32_t edi = 0) {
    // AH = 0xB1 selects the PCI BIOS and AL the function. Results go to a separate block, so the
    // inputs stay unchanged.
    RegisterBlock in{0xB100u | function, ebx, ecx, edx, esi, edi, 0};
    RegisterBlock out{};
    hostPciBiosCall(&in, &out);
    return out;
}

// The status is AH; the cast drops the upper half of EAX.
inline std::uint8_t statusOf(const RegisterBlock& out) {
    return static_cast<std::uint8_t>(out.eax >> 8);
}

class SeamTest : public ::testing::Test {
  protected:
    void SetUp() override { start(oneCardMachine()); }

    void start(const sim::MachineDescription& description) {
        // The old installation refers to the old machine, so it must go before that machine is
        // replaced.
        installation.reset();
        machine = std::make_unique<sim::Machine>(description);
        installation = std::make_unique<sim::MachineInstallation>(*machine);
    }

    // Turns the card's ROM decoder on at ROM_WINDOW and maps the 64 KB there.
    std::uintptr_t openRomWindow() {
        // Bit 0 of register 0x30 enables the decoder; the other bits set the address.
        biosCall(0x0D, CARD_SLOT.address(), ROM_WINDOW | 1, 0, 0, 0x30);
        std::uintptr_t linear = 0;
        EXPECT_EQ(hostMapPhysical(ROM_WINDOW, 0x10000, &linear), 1);
        return linear;
    }

    void programPage(std::uintptr_t rom, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
        // The three writes are the unlock sequence that announces a page write. The function does
        // not wait for the chip, so call pollReady afterwards.
        hostWrite8(rom + 0x5555, 0xAA);
        hostWrite8(rom + 0x2AAA, 0x55);
        hostWrite8(rom + 0x5555, 0xA0);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            hostWrite8(rom + offset + i, bytes[i]);
        }
    }

    // DATA# polling on the last byte, bounded on the host's clock.
    bool pollReady(std::uintptr_t address, std::uint8_t expected, std::uint64_t limitUs = 100000) {
        const std::uint64_t start = hostMicroseconds();
        // While a write is in progress, bit 7 reads inverted. With 0x5A expected, a read of 0xDA
        // gives 0x80 after the XOR and the loop goes on; 0x5A gives 0 and ends it.
        while (((hostRead8(address) ^ expected) & 0x80) != 0) {
            if (hostMicroseconds() - start > limitUs) {
                return false;
            }
        }
        return true;
    }

    // Declared before the installation so that it is destroyed after it.
    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<sim::MachineInstallation> installation;
};
