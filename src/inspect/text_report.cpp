#include "inspect/text_report.h"

#include <cstdio>

#include "common/fact_text.h"
#include "common/message_sink.h"
#include "image/image_layout.h"

namespace {

void printChecksums(MessageSink& messages, const ImageReport& r) {
    if (r.length == 0) {
        messages.out("  checksum            none: the file is empty, it has no byte 6\n");
    } else if (r.checksumPasses) {
        messages.out("  checksum            byte 6 is 0x%02X: the first %d bytes add up to 0, as romsmith wants\n",
                    r.checksumByte, CHECKSUM_SPAN);
    } else {
        messages.out("  checksum            byte 6 is 0x%02X: the first %d bytes add up to %u, not 0"
                    " (byte 6 should be 0x%02X)\n",
                    r.checksumByte, CHECKSUM_SPAN, static_cast<unsigned>(static_cast<std::uint8_t>(r.checksumByte - r.neededChecksumByte)),
                    r.neededChecksumByte);
    }
    const PciRomChecksum& p = r.pciRom;
    switch (p.state) {
        case PciRomRule::Holds:
            messages.out("  PCI ROM checksum    %u x 512 = %d bytes (offset 2) add up to 0: holds\n", p.lengthUnits, p.length);
            break;
        case PciRomRule::Fails:
            messages.out("  PCI ROM checksum    %u x 512 = %d bytes (offset 2) add up to %u: fails\n", p.lengthUnits, p.length, p.sum);
            break;
        case PciRomRule::NoLength:
            messages.out("  PCI ROM checksum    none: the length at offset 2 is 0\n");
            break;
        case PciRomRule::FileShorter:
            messages.out("  PCI ROM checksum    %u x 512 = %d bytes (offset 2): more than the file holds\n", p.lengthUnits, p.length);
            break;
    }
}

void printPciDataStructure(MessageSink& messages, const ImageReport& r) {
    const PciDataStructure& s = r.pcir;
    switch (s.state) {
        case PcirState::NoSignature:
            messages.out("  PCI data structure  none: no \"PCIR\" at 0x%04X, where the pointer at 0x18 leads\n", s.pointer);
            return;
        case PcirState::BeyondEnd:
            messages.out("  PCI data structure  none: the pointer at 0x18 (0x%04X) leads beyond the end of the file\n", s.pointer);
            return;
        case PcirState::Found:
            break;
    }
    char ids[PCI_IDS_TEXT_SIZE];
    pciIdsText(s.vendorId, s.deviceId, ids);
    messages.out("  PCI data structure  \"PCIR\" at 0x%04X: %s, class %06X, revision %u\n", s.pointer, ids, s.classCode,
                 s.structureRevision);
    messages.out("                      image length %u x 512 bytes, code type %u (%s), %s\n", s.imageLengthUnits, s.codeType,
                pciCodeTypeName(s.codeType), s.lastImage ? "last image" : "more images follow");
    messages.out("                      IDs %s those at 0x84 and 0x86; image length %s the length at offset 2\n",
                r.pcirAgreesWithFixedIds ? "agree with" : "differ from",
                r.pcirLengthAgreesWithHeader ? "agrees with" : "differs from");
}

void printEntry(MessageSink& messages, const ImageReport& r) {
    const EntryJump& e = r.entry;
    if (e.kind == EntryKind::Other) {
        messages.out("  entry               %02X at offset 3: no jump, a PC runs these bytes as they stand\n", e.opcode);
        return;
    }
    messages.out("  entry               %02X %s jump to 0x%04X: %s\n", e.opcode,
                e.kind == EntryKind::ShortJump ? "short" : "near", e.target,
                e.inside ? "inside the image" : "outside the image");
}

// Why romsmith refuses it; null when it takes it.
const char* refusal(const ImageReport& r) {
    if (r.passes) return nullptr;
    if (r.load == LoadState::TooBig) return "romsmith refuses it: longer than 65536 bytes";
    if (r.length == 0) return "romsmith stops at it: the file is empty";
    if (!r.signature) return "romsmith refuses it: it fails the checks (no 55 AA)";
    return "romsmith refuses it: it fails the checks (checksum)";
}

// The verdict, one reason a line: romsmith's own refusal alone, or what
// keeps an image it takes from serving a PC.
void printVerdict(MessageSink& messages, const ImageReport& r) {
    const char* refused = refusal(r);
    if (refused != nullptr) {
        messages.out("  result              %s\n", refused);
        return;
    }
    const char* reasons[2];
    int count = 0;
    if (r.chipName == nullptr) reasons[count++] = "romsmith writes it only with -&: it is made for no supported chip";
    if (!r.entry.inside) reasons[count++] = "the entry jumps outside the image: a PC would not start with it";
    if (count == 0) {
        messages.out("  result              passes romsmith's checks\n");
        return;
    }
    for (int i = 0; i < count; ++i) messages.out("%s%s\n", i == 0 ? "  result              " : "                      ", reasons[i]);
}

}  // namespace

void printTextReport(MessageSink& messages, const ImageReport& r) {
    messages.out("%s\n", r.path.c_str());
    if (r.load == LoadState::Unreadable) {
        messages.out("  result              cannot be read\n");
        return;
    }
    messages.out("  length              %lld bytes\n", static_cast<long long>(r.length));
    messages.out("  signature           %02X %02X: %s\n", r.bytes[0], r.bytes[1],
                 r.signature ? "a BIOS image" : "55 AA wanted");
    printChecksums(messages, r);
    printEntry(messages, r);
    messages.out("  version             %u.%u\n", r.versionMajor, r.versionMinor);
    char ids[PCI_IDS_TEXT_SIZE];
    pciIdsText(r.pciVendorId, r.pciDeviceId, ids);
    messages.out("  made for            %s, %s\n", ids, r.chipName != nullptr ? r.chipName : "not a supported chip");
    printPciDataStructure(messages, r);
    pciIdsText(r.subsystemVendorId, r.subsystemBoardId, ids);
    messages.out("  subsystem           %s\n", ids);
    messages.out("  memory clock        %u MHz\n", r.memoryClock);
    // What personalisation keeps of these when the image is written to a card.
    messages.out("  on a card           romsmith writes the card's own PCI IDs, and keeps the subsystem IDs and\n"
                "                      memory clock of a valid BIOS in place unless -s, -b or -m give them\n"
                "                      (with -r the image goes as it is)\n");
    printVerdict(messages, r);
}
