// A small writer of JSON text: objects, arrays, strings, integers, booleans
// and null, with the commas and the escapes in their places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the current object.
    void key(const std::string& name);
    void value(const std::string& text);
    void value(const char* text);  // null for a null pointer
    void value(std::int64_t number);
    void value(bool flag);
    void null();
    const std::string& text() const { return out_; }

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    std::string out_;
    std::vector<bool> firstInLevel_;
    bool afterKey_ = false;
};
