#include "inspect/json_report.h"

#include "image/image_layout.h"

namespace {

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

void member(JsonWriter& json, const char* name, std::int64_t number) {
    json.key(name);
    json.value(number);
}

void member(JsonWriter& json, const char* name, bool flag) {
    json.key(name);
    json.value(flag);
}

void member(JsonWriter& json, const char* name, const char* text) {
    json.key(name);
    json.value(text);
}

void writeChecksums(JsonWriter& json, const ImageReport& r) {
    json.key("checksum");
    json.beginObject();
    member(json, "span", std::int64_t{CHECKSUM_SPAN});
    member(json, "byte", std::int64_t{r.checksumByte});
    member(json, "needed_byte", std::int64_t{r.neededChecksumByte});
    member(json, "passes", r.checksumPasses);
    json.endObject();

    json.key("pci_rom_checksum");
    json.beginObject();
    member(json, "length_units", std::int64_t{r.pciRom.lengthUnits});
    member(json, "length", std::int64_t{r.pciRom.length});
    member(json, "state", pciRomRuleName(r.pciRom.state));
    json.key("sum");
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
    member(json, "opcode", std::int64_t{e.opcode});
    member(json, "kind", entryKindName(e.kind));
    json.key("target");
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

void writePciDataStructure(JsonWriter& json, const ImageReport& r) {
    const PciDataStructure& s = r.pcir;
    json.key("pci_data_structure");
    json.beginObject();
    member(json, "pointer", std::int64_t{s.pointer});
    member(json, "state", pcirStateName(s.state));
    if (s.state == PcirState::Found) {
        member(json, "vendor_id", std::int64_t{s.vendorId});
        member(json, "device_id", std::int64_t{s.deviceId});
        member(json, "vital_product_data_pointer", std::int64_t{s.vitalProductDataPointer});
        member(json, "structure_length", std::int64_t{s.structureLength});
        member(json, "structure_revision", std::int64_t{s.structureRevision});
        member(json, "class_code", std::int64_t{s.classCode});
        member(json, "image_length_units", std::int64_t{s.imageLengthUnits});
        member(json, "code_revision", std::int64_t{s.codeRevision});
        member(json, "code_type", std::int64_t{s.codeType});
        member(json, "code_type_name", pciCodeTypeName(s.codeType));
        member(json, "indicator", std::int64_t{s.indicator});
        member(json, "last_image", s.lastImage);
        member(json, "agrees_with_fixed_ids", r.pcirAgreesWithFixedIds);
        member(json, "image_length_agrees_with_header", r.pcirLengthAgreesWithHeader);
    }
    json.endObject();
}

}  // namespace

void writeJsonReport(JsonWriter& json, const ImageReport& r) {
    json.beginObject();
    member(json, "path", r.path.c_str());
    member(json, "load", loadName(r.load));
    if (r.load != LoadState::Unreadable) {
        member(json, "length", std::int64_t{r.length});
        member(json, "signature", r.signature);
        writeChecksums(json, r);
        writeEntry(json, r.entry);
        json.key("version");
        json.beginObject();
        member(json, "major", std::int64_t{r.versionMajor});
        member(json, "minor", std::int64_t{r.versionMinor});
        json.endObject();
        member(json, "pci_vendor_id", std::int64_t{r.pciVendorId});
        member(json, "pci_device_id", std::int64_t{r.pciDeviceId});
        member(json, "chip", r.chipName);
        writePciDataStructure(json, r);
        member(json, "subsystem_vendor_id", std::int64_t{r.subsystemVendorId});
        member(json, "subsystem_board_id", std::int64_t{r.subsystemBoardId});
        member(json, "memory_clock_mhz", std::int64_t{r.memoryClock});
    }
    member(json, "passes_program_checks", r.passes);
    member(json, "passes", r.verdictPasses);
    json.endObject();
}
