#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Compact JSON text written value by value, byte for byte what `Helper::writeCompactJson` gives
// for the same tree, without building the tree. jsoncpp keeps the members of an object ordered
// by name (byte-wise) and unique, so the caller writes them that way.
class JsonTextWriter {
public:
    JsonTextWriter& beginArray();
    JsonTextWriter& endArray();
    JsonTextWriter& beginObject();
    JsonTextWriter& endObject();
    JsonTextWriter& key(std::string_view name);

    JsonTextWriter& text(std::string_view value);
    JsonTextWriter& integer(int64_t value);
    JsonTextWriter& real(double value);
    JsonTextWriter& null();

    // The text written so far; the writer is left empty.
    std::string take();

private:
    void separate();
    JsonTextWriter& close(char bracket);

    std::string out;
    bool afterValue = false;
};
