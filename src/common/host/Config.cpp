/*
 * Reads a widget's config.xml into plain members once, in the constructor, and answers lookups
 * from them afterwards. XPath queries copy the text, preferences and native features out of the
 * parsed document, which is gone when the constructor returns. If parsing fails, only the load
 * error is set, with a line number where one can be worked out. The typed getters share one map of
 * strings and convert on each call.
 */
#include "common/host/Config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include <pugixml.hpp>

#include "common/util/TextUtil.h"

LOG_DEFINE_CLASS_LOGGER(Config, "Config")

namespace {

// The parser's description with the line it stopped at, for a person fixing the file.
std::string describe(const std::filesystem::path& path, const pugi::xml_parse_result& result) {
    if (result.status == pugi::status_file_not_found)
        return "File not found";
    std::string description = result.description();
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file is read a second time here, so the offset is checked against this text before it is
    // used.
    if (result.offset > 0 && static_cast<size_t>(result.offset) <= text.size()) {
        const auto line = 1 + std::count(text.begin(), text.begin() + result.offset, '\n');
        description += " (line " + std::to_string(line) + ")";
    }
    return description;
}

}  // namespace

Config::Config(const std::filesystem::path& path) {
    LOG_FUNCTION();
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(path.c_str());
    if (!result) {
        LOG_ERROR(logger()) << "failed to parse config xml '" << path
                            << "' result=" << static_cast<int>(result.status);
        loadError = describe(path, result);
        return;
    }

    // pugixml returns empty nodes and attributes for what is absent, and these read as empty
    // strings, so a missing element needs no check.
    name = document.select_node("/widget/name").node().text().get();
    version = document.select_node("/widget").node().attribute("version").value();
    contentSrc = document.select_node("/widget/content").node().attribute("src").value();
    iconSrc = document.select_node("/widget/icon").node().attribute("src").value();
    for (const pugi::xpath_node& preference : document.select_nodes("/widget/preference")) {
        const pugi::xml_node node = preference.node();
        // A name given twice keeps the value that comes last in the file.
        preferences[node.attribute("name").value()] = node.attribute("value").value();
    }
    for (const pugi::xpath_node& feature : document.select_nodes("/widget/feature")) {
        // Only the first param child is looked at.
        const pugi::xml_node param = feature.node().child("param");
        if (!param || std::string_view(param.attribute("name").value()) != "cef-package")
            continue;
        // Here "true" must match exactly, so "True" leaves onload false, unlike in the bool
        // getter.
        features.push_back({feature.node().attribute("name").value(),
                            param.attribute("value").value(),
                            std::string_view(param.attribute("onload").value()) == "true"});
    }
}

bool Config::getPreference(const std::string& key, std::string& value) const {
    const auto found = preferences.find(key);
    if (found == preferences.end())
        return false;
    value = found->second;
    return true;
}

bool Config::getPreference(const std::string& key, bool& value) const {
    const auto found = preferences.find(key);
    if (found == preferences.end())
        return false;
    // Found text other than "true" counts as false and still returns true: "TRUE" gives true,
    // "yes" gives false.
    value = Helper::equalsIgnoringAsciiCase(found->second, "true");
    return true;
}

bool Config::getPreference(const std::string& key, int32_t& value) const {
    const auto found = preferences.find(key);
    if (found == preferences.end())
        return false;
    std::string_view text = found->second;
    // std::from_chars takes a minus sign but no plus, so one plus is removed first; without the
    // second check "+-5" would pass as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return false;
    }
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a number in range: "12px" stops at the p and is refused, as are an
    // empty text and 99999999999. The caller's value is then left as it was.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}
