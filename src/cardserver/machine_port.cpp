// The port over today's Machine: configuration through the bus's functions,
// memory through windows of the DPMI mapping, so that every memory access
// is costed, traced and decoded exactly as the program's own are. A
// configuration access is traced as the PCI BIOS call that would make it.
#include "cardserver/machine_port.h"

#include <vector>

namespace cardserver {

namespace {

constexpr std::uint32_t WINDOW_BYTES = 0x10000;
constexpr std::uint32_t PCI_BIOS_FUNCTION = 0xB100;
constexpr std::uint32_t READ_CONFIG_BYTE = 0x08;
constexpr std::uint32_t WRITE_CONFIG_BYTE = 0x0B;

std::uint32_t widthIndex(unsigned width) {
    return width == 1 ? 0 : width == 2 ? 1 : 2;
}

class MachineAdapter final : public MachinePort {
  public:
    explicit MachineAdapter(sim::Machine& machine) : machine_(machine) {}

    std::uint32_t configRead(sim::PciSlot slot, std::uint8_t offset, unsigned width) override {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(machine_.configByte(slot, static_cast<std::uint8_t>(offset + i)))
                     << (8 * i);
        }
        traceConfig(READ_CONFIG_BYTE + widthIndex(width), slot, offset, value);
        return value;
    }

    void configWrite(sim::PciSlot slot, std::uint8_t offset, unsigned width, std::uint32_t value) override {
        sim::VirtualDevice* device = machine_.bus().find(slot);
        for (unsigned i = 0; i < width && device != nullptr; ++i) {
            device->function.writeByte(static_cast<std::uint8_t>(offset + i),
                                       static_cast<std::uint8_t>(value >> (8 * i)));
        }
        traceConfig(WRITE_CONFIG_BYTE + widthIndex(width), slot, offset, value);
    }

    std::uint32_t memoryRead(std::uint32_t address, unsigned width) override {
        if (width == 4 && address % 4 == 0) {
            return machine_.read32(linearOf(address));
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(machine_.read8(linearOf(address + i))) << (8 * i);
        }
        return value;
    }

    void memoryWrite(std::uint32_t address, unsigned width, std::uint32_t value) override {
        if (width == 4 && address % 4 == 0) {
            machine_.write32(linearOf(address), value);
            return;
        }
        for (unsigned i = 0; i < width; ++i) {
            machine_.write8(linearOf(address + i), static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

  private:
    // The linear address of `address` in a 64 KB window mapped on first use.
    std::uintptr_t linearOf(std::uint32_t address) {
        const std::uint32_t base = address & ~(WINDOW_BYTES - 1);
        for (const Window& window : windows_) {
            if (window.base == base) {
                return window.linear + (address - base);
            }
        }
        std::uintptr_t linear = 0;
        machine_.mapPhysical(base, WINDOW_BYTES, &linear);  // refused only when the reserved range is used up
        windows_.push_back({base, linear});
        return linear + (address - base);
    }

    void traceConfig(std::uint32_t function, sim::PciSlot slot, std::uint8_t offset, std::uint32_t value) {
        sim::TraceEvent event;
        event.kind = sim::TraceKind::BiosCall;
        event.timeNs = machine_.nowNs();
        event.in = RegisterBlock{PCI_BIOS_FUNCTION | function, slot.address(), value, 0, 0, offset, 0};
        event.out = event.in;
        event.out.eax &= 0xFFu;  // AH = 0: successful
        machine_.trace().add(event);
    }

    struct Window {
        std::uint32_t base;
        std::uintptr_t linear;
    };
    sim::Machine& machine_;
    std::vector<Window> windows_;
};

}  // namespace

std::unique_ptr<MachinePort> machinePort(sim::Machine& machine) {
    return std::make_unique<MachineAdapter>(machine);
}

}  // namespace cardserver
