// The one PCI BIOS service over a backend made in the test: what it asks of
// the backend and how it turns the backend's answers into registers.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "platform/pci_bios_service.h"

namespace {

// Functions with their configuration space; reads of `failing` fail.
struct FakeBus {
    // The backend lists the functions in this order and a search index counts matches along the
    // list, so the order decides which function each index finds.
    std::map<pciAddress, std::array<std::uint8_t, 256>> functions;  // in address order
    std::vector<pciAddress> failing;
    // When false, both the identity query and the listing report failure.
    bool listable = true;
    // Counts configuration reads and writes that reach the backend, failed ones included, so a
    // test can prove that a call was refused earlier.
    int accesses = 0;
    struct Write {
        pciAddress address;
        std::uint32_t offset, width, value;
    };
    std::vector<Write> writes;

    // Fills the first three dwords of the configuration space and leaves the rest zero. Vendor
    // 0x7A7A with device 0x0042 gives 0x00427A7A at offset 0, and class code 0x030000 gives
    // 0x03000001 at offset 8, where the low byte is revision 1.
    void add(pciAddress address, std::uint16_t vendorId, std::uint16_t deviceId, std::uint32_t classCode) {
        std::array<std::uint8_t, 256> config{};
        const std::uint32_t dwords[] = {static_cast<std::uint32_t>(deviceId) << 16 | vendorId, 0, classCode << 8 | 1};
        for (int d = 0; d < 3; ++d) {
            // Bytes are stored low byte first, so 0x00427A7A becomes 7A 7A 42 00.
            for (int i = 0; i < 4; ++i) config[4 * d + i] = static_cast<std::uint8_t>(dwords[d] >> (8 * i));
        }
        functions[address] = config;
    }

    bool fails(pciAddress address) const {
        for (pciAddress f : failing) {
            if (f == address) return true;
        }
        return false;
    }
};

// The backend's callbacks capture nothing and can reach the bus only through the context pointer,
// which is cast back here.
FakeBus& busOf(void* context) { return *static_cast<FakeBus*>(context); }

// The backend keeps a pointer to `bus`, so the bus must outlive it, and changes made to the bus
// later are seen by the next call. Without special cycles the last entry is a null pointer, which
// is how a backend says it has none.
PciBiosBackend backendFor(FakeBus& bus, bool specialCycles) {
    return PciBiosBackend{
        &bus,
        [](void* context, PciBiosIdentity* identity) {
            // The identity is filled only on success. Its numbers come back from the installation
            // check as AL 1, BX 0x0210 and CL 3.
            if (!busOf(context).listable) return false;
            *identity = PciBiosIdentity{PCI_BIOS_SIGNATURE, 1, 2, 0x10, 3};
            return true;
        },
        [](void* context, std::vector<pciAddress>* functions) {
            // The list is filled even when the result is false, so a service that ignored the
            // result would still find functions and fail the test.
            for (const auto& entry : busOf(context).functions) functions->push_back(entry.first);
            return busOf(context).listable;
        },
        [](void* context, pciAddress address, std::uint32_t offset, std::uint32_t width, std::uint32_t* value) {
            FakeBus& bus = busOf(context);
            ++bus.accesses;
            // Checked before the lookup, so an address that appears only in `failing` gives a
            // failed access and not a missing function.
            if (bus.fails(address)) return PciConfigAccess::failed;
            auto found = bus.functions.find(address);
            if (found == bus.functions.end()) return PciConfigAccess::noSuchFunction;
            *value = 0;
            // Puts the value together low byte first: width 2 at offset 2 reads 42 00 and gives
            // 0x0042. Nothing checks the bounds here, so offset + width must stay within 256.
            for (std::uint32_t i = 0; i < width; ++i) *value |= static_cast<std::uint32_t>(found->second[offset + i]) << (8 * i);
            return PciConfigAccess::done;
        },
        [](void* context, pciAddress address, std::uint32_t offset, std::uint32_t width, std::uint32_t value) {
            FakeBus& bus = busOf(context);
            ++bus.accesses;
            // A write is recorded but not applied, so a later read still gives the old bytes.
            bus.writes.push_back({address, offset, width, value});
            return PciConfigAccess::done;
        },
        specialCycles ? +[](void*, std::uint8_t busNumber) { return busNumber <= 3 ? PCI_SUCCESSFUL : PCI_DEVICE_NOT_FOUND; }
                      : nullptr,
    };
}

// Puts the PCI BIOS identifier in AH and the function number in AL, keeping the upper half of EAX.
// Function 0x02 is thus raised with AX 0xB102.
RegisterBlock call(const PciBiosBackend& backend, std::uint8_t function, RegisterBlock in = {}) {
    in.eax = (in.eax & 0xFFFF0000u) | static_cast<std::uint32_t>(PCI_FUNCTION_ID) << 8 | function;
    RegisterBlock out{};
    servePciBios(backend, &in, &out);
    return out;
}

// The service returns its status in AH, bits 8 to 15 of EAX.
std::uint8_t statusOf(const RegisterBlock& out) { return static_cast<std::uint8_t>(out.eax >> 8); }

TEST(PciBiosService, SearchesCountOnlyMatchingFunctionsThatCanBeRead) {
    FakeBus bus;
    bus.add(0x0008, 0x7A7A, 0x0042, 0x030000);
    bus.add(0x0010, 0x7A7A, 0x0042, 0x030000);  // its reads fail: never found
    bus.add(0x0100, 0x1111, 0x2222, 0x020000);
    bus.add(0x0208, 0x7A7A, 0x0042, 0x030000);
    bus.failing = {0x0010};
    const PciBiosBackend backend = backendFor(bus, true);
    // Three functions carry the ID 0x7A7A:0x0042 but one cannot be read, so index 1 gives 0x0208
    // and index 2 finds nothing. Class code 0x030001 differs from the cards' code only in its
    // lowest byte and must not match.
    const struct {
        std::uint8_t function;
        std::uint32_t ecx, edx;
        std::uint16_t index;
        std::uint8_t status;
        std::uint16_t bx;  // when found
    } cases[] = {
        {FIND_PCI_DEVICE, 0x0042, 0x7A7A, 0, PCI_SUCCESSFUL, 0x0008},
        {FIND_PCI_DEVICE, 0x0042, 0x7A7A, 1, PCI_SUCCESSFUL, 0x0208},
        {FIND_PCI_DEVICE, 0x0042, 0x7A7A, 2, PCI_DEVICE_NOT_FOUND, 0},
        {FIND_PCI_DEVICE, 0x0042, 0xFFFF, 0, PCI_BAD_VENDOR_ID, 0},
        {FIND_PCI_CLASS_CODE, 0x020000, 0, 0, PCI_SUCCESSFUL, 0x0100},
        {FIND_PCI_CLASS_CODE, 0x030000, 0, 1, PCI_SUCCESSFUL, 0x0208},
        {FIND_PCI_CLASS_CODE, 0x030001, 0, 0, PCI_DEVICE_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.function) << " index " << c.index);
        RegisterBlock in{};
        // A marker in the upper half of EBX: a find at 0x0208 must return 0xABCD0208, and a failed
        // search must return EBX unchanged.
        in.ebx = 0xABCD0000u;
        in.ecx = c.ecx;
        in.edx = c.edx;
        in.esi = c.index;
        const RegisterBlock out = call(backend, c.function, in);
        EXPECT_EQ(statusOf(out), c.status);
        EXPECT_EQ(out.carry, c.status == PCI_SUCCESSFUL ? 0u : 1u);
        EXPECT_EQ(out.ebx, c.status == PCI_SUCCESSFUL ? 0xABCD0000u | c.bx : in.ebx) << "BX only, upper half kept";
    }
    // The same search succeeded above, so only the failed listing can cause this result.
    bus.listable = false;
    EXPECT_EQ(statusOf(call(backend, FIND_PCI_DEVICE, RegisterBlock{0, 0, 0x0042, 0x7A7A, 0, 0, 0})),
              PCI_DEVICE_NOT_FOUND);
}

TEST(PciBiosService, ConfigAccessesCheckTheRegisterAndKeepTheOtherLanes) {
    FakeBus bus;
    bus.add(0x0008, 0x7A7A, 0x0042, 0x030000);
    bus.failing = {0x0010};
    const PciBiosBackend backend = backendFor(bus, true);
    // ECX starts as 0x55667788, and a read replaces only the lanes of its width: a byte gives
    // 0x5566777A, a word 0x55660042, a dword the whole register. Register 3 is odd for a word, and
    // 0x102 is past the 256 bytes and not a multiple of four.
    const struct {
        std::uint8_t function;
        pciAddress address;
        std::uint32_t registerNumber;
        std::uint8_t status;
        std::uint32_t ecx;  // after the call, from 0x55667788 in
    } cases[] = {
        {READ_CONFIG_BYTE, 0x0008, 0x01, PCI_SUCCESSFUL, 0x5566777A},
        {READ_CONFIG_WORD, 0x0008, 0x02, PCI_SUCCESSFUL, 0x55660042},
        {READ_CONFIG_DWORD, 0x0008, 0x00, PCI_SUCCESSFUL, 0x00427A7A},
        {READ_CONFIG_WORD, 0x0008, 0x03, PCI_BAD_REGISTER_NUMBER, 0x55667788},
        {READ_CONFIG_DWORD, 0x0008, 0x102, PCI_BAD_REGISTER_NUMBER, 0x55667788},
        {READ_CONFIG_BYTE, 0x0018, 0x00, PCI_DEVICE_NOT_FOUND, 0x55667788},
        {READ_CONFIG_DWORD, 0x0010, 0x00, PCI_ACCESS_FAILED, 0x55667788},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.function) << " at " << c.registerNumber);
        bus.accesses = 0;
        const RegisterBlock out = call(backend, c.function, RegisterBlock{0, c.address, 0x55667788, 0, 0, c.registerNumber, 0});
        EXPECT_EQ(statusOf(out), c.status);
        EXPECT_EQ(out.ecx, c.ecx);
        // A bad register number is refused before the backend is asked; every other case costs
        // exactly one access, with no retry after a failure.
        EXPECT_EQ(bus.accesses, c.status == PCI_BAD_REGISTER_NUMBER ? 0 : 1);
    }
    // A write hands the backend only the lanes of its width.
    const RegisterBlock out = call(backend, WRITE_CONFIG_WORD, RegisterBlock{0, 0x0008, 0x55667788, 0, 0, 0x04, 0});
    EXPECT_EQ(statusOf(out), PCI_SUCCESSFUL);
    ASSERT_EQ(bus.writes.size(), 1u);
    EXPECT_EQ(bus.writes[0].value, 0x7788u);
    EXPECT_EQ(bus.writes[0].width, 2u);
}

TEST(PciBiosService, InstallationCheckAndWhatTheBackendCannotDo) {
    FakeBus bus;
    const PciBiosBackend withCycles = backendFor(bus, true);
    const PciBiosBackend withoutCycles = backendFor(bus, false);

    // Carry goes in set and must come back clear. Of ECX only CL changes, to the last bus number,
    // so 0xAABBCCDD becomes 0xAABBCC03.
    const RegisterBlock present = call(withCycles, PCI_BIOS_PRESENT, RegisterBlock{0, 0, 0xAABBCCDD, 0, 0, 0, 1});
    EXPECT_EQ(statusOf(present), PCI_SUCCESSFUL);
    EXPECT_EQ(present.carry, 0u);
    EXPECT_EQ(present.edx, PCI_BIOS_SIGNATURE);
    EXPECT_EQ(present.eax & 0xFF, 1u);
    EXPECT_EQ(present.ebx & 0xFFFF, 0x0210u);
    EXPECT_EQ(present.ecx, 0xAABBCC03u);

    // The bus number travels in BH: 0x0300 is bus 3, the last one the fake accepts, and 0x0400 is
    // bus 4.
    EXPECT_EQ(statusOf(call(withCycles, GENERATE_SPECIAL_CYCLE, RegisterBlock{0, 0x0300, 0, 0, 0, 0, 0})), PCI_SUCCESSFUL);
    EXPECT_EQ(statusOf(call(withCycles, GENERATE_SPECIAL_CYCLE, RegisterBlock{0, 0x0400, 0, 0, 0, 0, 0})),
              PCI_DEVICE_NOT_FOUND);
    // The empty block asks for bus 0, which the fake would accept, so the status comes from the
    // missing callback.
    EXPECT_EQ(statusOf(call(withoutCycles, GENERATE_SPECIAL_CYCLE)), PCI_FUNC_NOT_SUPPORTED);
    EXPECT_EQ(statusOf(call(withCycles, 0x0E)), PCI_FUNC_NOT_SUPPORTED);

    // Built by hand because call() always sets AH to the PCI BIOS identifier, and this case needs
    // a different value there.
    RegisterBlock notB1{};
    notB1.eax = 0xB201;
    RegisterBlock out{};
    servePciBios(withCycles, &notB1, &out);
    EXPECT_EQ(statusOf(out), PCI_FUNC_NOT_SUPPORTED);
    EXPECT_EQ(out.carry, 1u);

    // A backend that cannot identify itself is answered as if no PCI BIOS were installed.
    bus.listable = false;
    EXPECT_EQ(statusOf(call(withCycles, PCI_BIOS_PRESENT)), PCI_FUNC_NOT_SUPPORTED);
}

}  // namespace
