#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <json/value.h>
#include <simdjson.h>

// A value of an action's parsed arguments, as jsoncpp (`JsonNode`) or simdjson (`FastNode`) read
// it, so that one reading of the arguments serves both readers. A missing member or element is a
// null node. Both see repeated keys as jsoncpp does: the last one stands.
class JsonNode {
public:
    explicit JsonNode(const Json::Value& value) : value(&value) {}

    bool isNull() const { return value->isNull(); }
    bool isObject() const { return value->isObject(); }
    bool isArray() const { return value->isArray(); }
    bool isString() const { return value->isString(); }
    bool has(const char* name) const { return value->isObject() && value->isMember(name); }
    JsonNode member(const char* name) const;
    // Null when out of range or no array.
    JsonNode at(size_t index) const;
    size_t size() const { return value->isArray() ? value->size() : 0; }
    template <class Visit>
    void forEach(Visit visit) const {
        for (Json::ArrayIndex i = 0; i < size(); ++i)
            visit(JsonNode((*value)[i]));
    }
    // All the bytes of a text, NULs included; empty for any other value.
    std::string_view text() const;

    const Json::Value& json() const { return *value; }

private:
    const Json::Value* value;
};

class FastNode {
public:
    FastNode() = default;
    explicit FastNode(simdjson::dom::element value) : value(value) {}

    bool isNull() const { return !value || value->is_null(); }
    bool isObject() const { return value && value->is_object(); }
    bool isArray() const { return value && value->is_array(); }
    bool isString() const { return value && value->is_string(); }
    bool has(const char* name) const;
    FastNode member(const char* name) const;
    FastNode at(size_t index) const;
    size_t size() const;
    template <class Visit>
    void forEach(Visit visit) const {
        if (!isArray())
            return;
        for (simdjson::dom::element element : simdjson::dom::array(*value))
            visit(FastNode(element));
    }
    std::string_view text() const;

    const std::optional<simdjson::dom::element>& element() const { return value; }

private:
    std::optional<simdjson::dom::element> value;
};

// An argument text parsed by simdjson where it reads it exactly as jsoncpp does. Where it may
// not (not strict JSON, invalid UTF-8, nesting deeper than any action's arguments, a number
// simdjson cannot hold) `parse` fails and the caller takes the jsoncpp path, which answers such
// texts as it always has.
class FastDocument {
public:
    bool parse(std::string_view text);
    FastNode root() const { return FastNode(rootElement); }

private:
    simdjson::dom::parser parser;
    simdjson::dom::element rootElement;
};
