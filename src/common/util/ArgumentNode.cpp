/*
 * Looks up members, elements and texts in arguments parsed by either library, and answers a wrong
 * type, name or index with a null node or an empty text. Nodes and texts are views: a `JsonNode`
 * points to its Json::Value, a `FastNode` into its `FastDocument`'s parser, so the latter ends
 * with the document or its next parse.
 */
#include "common/util/ArgumentNode.h"

namespace dom = simdjson::dom;

JsonNode JsonNode::member(const char* name) const {
    // Static because the returned node keeps only a pointer to it.
    static const Json::Value null;
    if (!value->isObject())
        return JsonNode(null);
    const Json::Value* found = value->find(name, name + std::char_traits<char>::length(name));
    return JsonNode(found ? *found : null);
}

JsonNode JsonNode::at(size_t index) const {
    static const Json::Value null;
    // `size()` is 0 for anything but an array, so the index operator runs only on an array and in
    // range.
    return JsonNode(index < size() ? (*value)[static_cast<Json::ArrayIndex>(index)] : null);
}

std::string_view JsonNode::text() const {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value->isString() || !value->getString(&begin, &end))
        return {};
    return {begin, static_cast<size_t>(end - begin)};
}

namespace {

// The value of the last member named `name`; simdjson's own lookup finds the first.
std::optional<dom::element> lastMember(const std::optional<dom::element>& object,
                                       std::string_view name) {
    std::optional<dom::element> found;
    if (!object || !object->is_object())
        return found;
    for (const dom::key_value_pair field : dom::object(*object)) {
        // No early exit on a match: `{"a":1,"a":2}` must give 2 for `a`.
        if (field.key == name)
            found = field.value;
    }
    return found;
}

}  // namespace

bool FastNode::has(const char* name) const {
    // A member whose value is null still counts as present.
    return lastMember(value, name).has_value();
}

FastNode FastNode::member(const char* name) const {
    const auto found = lastMember(value, name);
    return found ? FastNode(*found) : FastNode();
}

FastNode FastNode::at(size_t index) const {
    if (!isArray())
        return {};
    dom::element element;
    if (dom::array(*value).at(index).get(element) != simdjson::SUCCESS)
        return {};
    return FastNode(element);
}

size_t FastNode::size() const {
    return isArray() ? dom::array(*value).size() : 0;
}

std::string_view FastNode::text() const {
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS)
        return {};
    return text;
}

namespace {

// The arguments of every action are a few levels deep; jsoncpp's own limit is far deeper.
constexpr size_t kMaxDepth = 64;

}  // namespace

bool FastDocument::parse(std::string_view text) {
    // Allocating first sets the depth limit, which the parse then keeps to; its default would be
    // far deeper.
    if (parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS)
        return false;
    return parser.parse(text.data(), text.size()).get(rootElement) == simdjson::SUCCESS;
}
