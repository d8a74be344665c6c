#include "common/json_writer.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Lead bytes 0x80 to 0xC1 and above 0xF4 start no well-formed sequence and give 0.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed; this also keeps the reads
    // below within it.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    unsigned char second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
    return length;
}

// A file name need not be UTF-8. A byte that is not part of a well-formed
// sequence, 0x80 to 0xFF, is written as the escape of the lone surrogate
// U+DC80 to U+DCFF: no UTF-8 text holds one, so the escape names that byte
// alone and the path still names the file (Python's json and os.fsencode
// give the bytes back as they were, as its "surrogateescape" does).
void appendEscaped(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\udc%02x", c);
                out += escape;
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace

void JsonWriter::beforeValue() {
    // A value after a key stays on the key's line, and the comma was already settled when the key
    // was written.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // With no level open this is the outermost value, which takes neither comma nor indent.
    if (!firstInLevel_.empty()) {
        if (!firstInLevel_.back()) out_ += ',';
        firstInLevel_.back() = false;
        out_ += '\n';
        out_.append(2 * firstInLevel_.size(), ' ');
    }
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    // Pushed after beforeValue, so that the bracket counts as an entry of the level around it.
    firstInLevel_.push_back(true);
}

void JsonWriter::close(char bracket) {
    // Needs an open level. An empty one closes on the same line, as "{}" or "[]".
    bool empty = firstInLevel_.back();
    firstInLevel_.pop_back();
    if (!empty) {
        out_ += '\n';
        // The level is already popped, so the bracket lines up with the line that opened it.
        out_.append(2 * firstInLevel_.size(), ' ');
    }
    out_ += bracket;
    // The outermost bracket ends the text with a line break.
    if (firstInLevel_.empty()) out_ += '\n';
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(const std::string& name) {
    beforeValue();
    appendEscaped(out_, name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::value(const std::string& text) {
    beforeValue();
    appendEscaped(out_, text);
}

void JsonWriter::value(const char* text) {
    if (text == nullptr) {
        null();
        return;
    }
    // The explicit std::string picks the other overload; passing `text` on would call this one
    // again.
    value(std::string(text));
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}
