// Fuzzes the image inspector's reports: the input is an image file's bytes,
// described as romsmith-image describes a file it has read, and written both
// as text and as JSON. The JSON must be one well-formed value, and the two
// reports must agree on the verdict.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_output.h"
#include "image/image_layout.h"
#include "inspect/image_report.h"
#include "inspect/json_report.h"
#include "inspect/text_report.h"

namespace {

// A small checker of JSON's grammar; returns the position after one value,
// or std::string::npos.
struct JsonChecker {
    const std::string& text;
    // Every method reads from here and moves it past what it accepted. After a false return its
    // place means nothing, since the callers give up at once.
    std::size_t at = 0;
    int depth = 0;

    void blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) ++at;
    }
    // A text cut short, such as "tru", compares unequal, because compare takes no more than the
    // characters left.
    bool literal(const char* word) {
        const std::string w = word;
        if (text.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    bool string() {
        if (text[at] != '"') return false;
        for (++at; at < text.size(); ++at) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) return false;
            if (c == '"') {
                ++at;
                return true;
            }
            // Steps over the escaped character, so that the quote in \" does not end the string.
            // Which character follows the backslash is not checked.
            if (c == '\\') ++at;
        }
        return false;
    }
    // Takes a run of number characters without checking their order. Taking none is a failure, and
    // that is how value() refuses a character that starts no JSON value.
    bool number() {
        const std::size_t start = at;
        if (text[at] == '-') ++at;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                    text[at] == 'e' || text[at] == 'E' || text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        return at > start;
    }
    // Reads an object (keyed) or an array, starting on its opening bracket. The empty form is
    // accepted only here, before the loop: after a comma the loop demands another member, so
    // "[1,]" fails when value() meets the bracket.
    bool members(char close, bool keyed) {
        ++at;
        blanks();
        if (at < text.size() && text[at] == close) {
            ++at;
            return true;
        }
        for (;;) {
            blanks();
            if (keyed) {
                if (at >= text.size() || !string()) return false;
                blanks();
                if (at >= text.size() || text[at++] != ':') return false;
            }
            if (!value()) return false;
            blanks();
            if (at >= text.size()) return false;
            if (text[at] == close) {
                ++at;
                return true;
            }
            if (text[at++] != ',') return false;
        }
    }
    bool value() {
        blanks();
        // depth counts the calls in progress, so 64 nested arrays pass and a 65th is refused
        // before recursion can exhaust the stack.
        if (at >= text.size() || ++depth > 64) return false;
        bool ok = false;
        switch (text[at]) {
            case '{': ok = members('}', true); break;
            case '[': ok = members(']', false); break;
            case '"': ok = string(); break;
            case 't': ok = literal("true"); break;
            case 'f': ok = literal("false"); break;
            case 'n': ok = literal("null"); break;
            default: ok = number();
        }
        --depth;
        return ok;
    }
};

bool oneJsonValue(const std::string& text) {
    JsonChecker checker{text};
    if (!checker.value()) return false;
    checker.blanks();
    // Anything but blanks after the value fails, as in "{} x".
    return checker.at == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte over the limit is enough to reach the TooBig state; longer inputs would add nothing
    // but time.
    if (size > IMAGE_MAX_LENGTH + 1) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    const bool tooBig = size > IMAGE_MAX_LENGTH;
    const auto length = static_cast<std::int32_t>(tooBig ? IMAGE_MAX_LENGTH : size);
    // The buffer has the same size for every input, with zeros behind a shorter file; length tells
    // describeImage how much of it counts.
    bytes.resize(IMAGE_MAX_LENGTH + 1, 0);
    ImageReport report = describeImage(bytes, length, tooBig ? LoadState::TooBig : LoadState::Loaded);
    report.path = "fuzzed.rom";
    std::string json;
    const StreamText text = captureStreams([&] {
        printTextReport(messagesOr(nullptr), report);
        JsonWriter writer;
        writeJsonReport(writer, report);
        json = writer.text();
    });
    if (!oneJsonValue(json)) fuzzFinding("the JSON report is no JSON value:\n" + json);
    if (!text.err.empty()) fuzzFinding("the text report wrote to standard error:\n" + text.err);
    // The search depends on the writer's exact spacing: with another layout a passing report would
    // count as a disagreement.
    const bool jsonPasses = json.find("\"passes_program_checks\": true") != std::string::npos;
    if (jsonPasses != report.passes) fuzzFinding("the JSON report's verdict differs from the report's:\n" + json);
    return 0;
}
