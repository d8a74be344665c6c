#include "inspect/json_report.h"

#include "image/image_layout.h"
#include "common/json_vocabulary.h"

namespace {

// The returned words are part of the output format, so renaming one breaks consumers. The switch
// has no default, which lets a compiler warn about a new enumerator; the return after it only
// serves values outside the enumeration. The two functions below follow the same pattern.
const char* loadName(LoadState load) {
    switch (load) {
        case LoadState::Loaded: return "loaded";
        case LoadState::TooBig: return "too_big";
        case LoadState::Unreadable: return "unreadable";
    }
    return "unreadable";
}

const char* pciRomRuleName(PciRomRule rule) {
    switch (rule) {
        case PciRomRule::Holds: return "holds";
        case PciRomRule::Fails: return "fails";
        case PciRomRule::NoLength: return "no_length";
        case PciRomRule::FileShorter: return "file_shorter";
    }
    return "fails";
}

const char* pcirStateName(PcirState state) {
    switch (state) {
        case PcirState::Found: return "found";
        case PcirState::NoSignature: return "no_signature";
        case PcirState::BeyondEnd: return "beyond_end";
    }
    return "no_signature";
}

void writeChecksums(JsonWriter& json, const ImageReport& r) {
    json.key("checksum");
    json.beginObject();
    // Braces rather than a cast: std::int64_t{...} accepts a conversion that keeps every value and
    // refuses a narrowing one at compile time.
    jsonMember(json, "span", std::int64_t{CHECKSUM_SPAN});
    jsonMember(json, "byte", std::int64_t{r.checksumByte});
    jsonMember(json, "needed_byte", std::int64_t{r.neededChecksumByte});
    jsonMember(json, "passes", r.checksumPasses);
    json.endObject();

    json.key("pci_rom_checksum");
    json.beginObject();
    jsonMember(json, "length_units", std::int64_t{r.pciRom.lengthUnits});
    jsonMember(json, "length", std::int64_t{r.pciRom.length});
    jsonMember(json, "state", pciRomRuleName(r.pciRom.state));
    json.key("sum");
    // Only these two states come from adding bytes up. In the others the sum is null, so that a 0
    // cannot be mistaken for a checksum that holds.
    if (r.pciRom.state == PciRomRule::Holds || r.pciRom.state == PciRomRule::Fails) {
        json.value(std::int64_t{r.pciRom.sum});
    } else {
        json.null();
    }
    json.endObject();
}

void writeEntry(JsonWriter& json, const EntryJump& e) {
    json.key("entry");
    json.beginObject();
    jsonMember(json, "opcode", std::int64_t{e.opcode});
    jsonMember(json, "kind", entryKindName(e.kind));
    json.key("target");
    // Bytes that are no jump have no target, so target and inside are null while the opcode is
    // still given.
    if (e.kind == EntryKind::Other) {
        json.null();
    } else {
        json.value(std::int64_t{e.target});
    }
    json.key("inside");
    if (e.kind == EntryKind::Other) {
        json.null();
    } else {
        json.value(e.inside);
    }
    json.endObject();
}

// The structure's members after its pointer and state, null when it is not found.
const char* const kPcirFieldNames[] = {
    "vendor_id", "device_id", "vital_product_data_pointer", "structure_length", "structure_revision", "class_code",
    "image_length_units", "code_revision", "code_type", "code_type_name", "indicator", "last_image",
    "agrees_with_fixed_ids", "image_length_agrees_with_header"};

void writePciDataStructure(JsonWriter& json, const ImageReport& r) {
    const PciDataStructure& s = r.pcir;
    json.key("pci_data_structure");
    json.beginObject();
    // The pointer is written in every state. For a file too short to contain the word,
    // findPciDataStructure leaves it 0, so a 0 beside "beyond_end" need not have come from the
    // file.
    jsonMember(json, "pointer", std::int64_t{s.pointer});
    jsonMember(json, "state", pcirStateName(s.state));
    if (s.state == PcirState::Found) {
        jsonMember(json, "vendor_id", hexWord(s.vendorId));
        jsonMember(json, "device_id", hexWord(s.deviceId));
        jsonMember(json, "vital_product_data_pointer", std::int64_t{s.vitalProductDataPointer});
        jsonMember(json, "structure_length", std::int64_t{s.structureLength});
        jsonMember(json, "structure_revision", std::int64_t{s.structureRevision});
        jsonMember(json, "class_code", jsonClassCode(s.classCode));
        jsonMember(json, "image_length_units", std::int64_t{s.imageLengthUnits});
        jsonMember(json, "code_revision", std::int64_t{s.codeRevision});
        jsonMember(json, "code_type", std::int64_t{s.codeType});
        jsonMember(json, "code_type_name", pciCodeTypeName(s.codeType));
        jsonMember(json, "indicator", std::int64_t{s.indicator});
        jsonMember(json, "last_image", s.lastImage);
        jsonMember(json, "agrees_with_fixed_ids", r.pcirAgreesWithFixedIds);
        jsonMember(json, "image_length_agrees_with_header", r.pcirLengthAgreesWithHeader);
    } else {
        // kPcirFieldNames repeats the members of the branch above in the same order. A member
        // added to one must be added to the other, or the object's shape would depend on the
        // state.
        for (const char* name : kPcirFieldNames) jsonNullMember(json, name);
    }
    json.endObject();
}

}  // namespace

void writeJsonReport(JsonWriter& json, const ImageReport& r) {
    json.beginObject();
    jsonMember(json, "path", r.path.c_str());
    jsonMember(json, "load", loadName(r.load));
    if (r.load == LoadState::Unreadable) {
        // Nothing of the file is known: every member is there, as null.
        for (const char* name : {"length", "signature", "checksum", "pci_rom_checksum", "entry", "version", "vendor_id",
                                 "device_id", "chip", "pci_data_structure", "subsystem_vendor_id",
                                 "subsystem_board_id", "memory_clock_mhz"}) {
            jsonNullMember(json, name);
        }
    } else {
        jsonMember(json, "length", r.length);
        jsonMember(json, "signature", r.signature);
        writeChecksums(json, r);
        writeEntry(json, r.entry);
        jsonMember(json, "version", jsonVersion(r.versionMajor, r.versionMinor));
        jsonMember(json, "vendor_id", hexWord(r.pciVendorId));
        jsonMember(json, "device_id", hexWord(r.pciDeviceId));
        jsonMember(json, "chip", r.chipName);
        writePciDataStructure(json, r);
        jsonMember(json, "subsystem_vendor_id", hexWord(r.subsystemVendorId));
        jsonMember(json, "subsystem_board_id", hexWord(r.subsystemBoardId));
        jsonMember(json, "memory_clock_mhz", std::int64_t{r.memoryClock});
    }
    jsonMember(json, "passes_program_checks", r.passes);
    jsonMember(json, "passes", r.verdictPasses);
    json.endObject();
}
