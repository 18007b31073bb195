#include "common/plugins/sqlite/StatementBinder.h"

#include <string>

#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/util/TextUtil.h"

namespace StatementBinder {

namespace {

std::string_view upToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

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

void bindBatchParameters(sqlite3_stmt* statement, std::span<const BatchValue> params, bool write) {
    using Kind = BatchValue::Kind;
    for (size_t i = 0; i < params.size(); ++i) {
        const BatchValue& value = params[i];
        const int index = static_cast<int>(i) + 1;
        if (value.kind == Kind::null) {
            sqlite3_bind_null(statement, index);
        } else if (value.kind == Kind::text) {
            bindText(statement, index, upToNul(value.text), write, SQLITE_STATIC);
        } else if (value.kind == Kind::real) {
            sqlite3_bind_double(statement, index, value.real);
        } else {
            sqlite3_bind_int64(statement, index, value.wholeNumber.value_or(0));
        }
    }
}

bool bindTypedParameter(sqlite3_stmt* statement, int index, const TypedParameter& parameter) {
    using Kind = BatchValue::Kind;
    if (!parameter.isObject)
        return false;
    const BatchValue& value = parameter.value;
    const std::string_view typeName = upToNul(parameter.type);
    const auto isType = [&](std::string_view name) {
        return Helper::equalsIgnoringAsciiCase(typeName, name);
    };
    if (value.kind == Kind::null)
        return sqlite3_bind_null(statement, index), true;
    if (isType("decimal")) {
        if (!value.isNumber() && value.kind != Kind::boolean)
            return false;
        return sqlite3_bind_double(statement, index, value.real), true;
    }
    if (isType("int") || isType("integer") || isType("date")) {
        if (!value.wholeNumber)
            return false;
        return sqlite3_bind_int64(statement, index, *value.wholeNumber), true;
    }
    if (value.kind == Kind::compound)
        return false;
    if (value.kind == Kind::text)
        return bindText(statement, index, upToNul(value.text), true, SQLITE_TRANSIENT), true;
    const std::string converted = value.scalarText();
    return bindText(statement, index, converted, true, SQLITE_TRANSIENT), true;
}

}  // namespace StatementBinder
