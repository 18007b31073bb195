#include "common/plugins/sqlite/StatementBinder.h"

#include <string>

#include "common/plugins/sqlite/SqlArguments.h"
#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/util/TextUtil.h"

namespace StatementBinder {

namespace {

// A text with separators is blanked in a copy that SQLite takes over; any other text is bound
// where it lies, so `text` must outlive the statement's use of it.
void bindText(sqlite3_stmt* statement, int index, std::string_view text, bool blankSeparators,
              sqlite3_destructor_type lifetime) {
    if (blankSeparators && Helper::hasUnicodeSeparators(text)) {
        std::string blanked(text);
        Helper::blankUnicodeSeparators(blanked);
        sqlite3_bind_text(statement, index, blanked.data(), static_cast<int>(blanked.size()),
                          SQLITE_TRANSIENT);
        return;
    }
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), lifetime);
}

}  // namespace

std::string_view textUpToNul(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return {begin, std::char_traits<char>::length(begin)};
}

void bindBatchParameters(sqlite3_stmt* statement, const Json::Value& params, bool write) {
    if (!params.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < params.size(); ++i) {
        const Json::Value& value = params[i];
        const int index = static_cast<int>(i) + 1;
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
        } else if (value.isString()) {
            bindText(statement, index, textUpToNul(value), write, SQLITE_STATIC);
        } else if (value.type() == Json::realValue) {
            sqlite3_bind_double(statement, index, value.asDouble());
        } else {
            sqlite3_bind_int64(statement, index, value.asInt64());
        }
    }
}

bool bindTypedParameter(sqlite3_stmt* statement, int index, const Json::Value& parameter) {
    if (!parameter.isObject())
        return false;
    const Json::Value& type = parameter["type"];
    const Json::Value& value = parameter["value"];
    const std::string_view typeName = type.isString() ? textUpToNul(type) : "";
    const auto isType = [&](std::string_view name) {
        return Helper::equalsIgnoringAsciiCase(typeName, name);
    };
    if (value.isNull())
        return sqlite3_bind_null(statement, index), true;
    if (isType("decimal")) {
        if (!value.isDouble() && !value.isBool())
            return false;
        return sqlite3_bind_double(statement, index, value.asDouble()), true;
    }
    if (isType("int") || isType("integer") || isType("date")) {
        const auto integer = SqlArguments::wholeNumberOf(value);
        if (!integer)
            return false;
        return sqlite3_bind_int64(statement, index, *integer), true;
    }
    if (value.isArray() || value.isObject())
        return false;
    if (value.isString())
        return bindText(statement, index, textUpToNul(value), true, SQLITE_TRANSIENT), true;
    const std::string converted = value.asString();
    return bindText(statement, index, converted, true, SQLITE_TRANSIENT), true;
}

}  // namespace StatementBinder
