#include "common/plugins/sqlite/StatementBinder.h"

#include <string>

#include "common/plugins/sqlite/SqliteStatement.h"
#include "common/util/TextUtil.h"

namespace StatementBinder {

namespace {

// `lifetime` SQLITE_STATIC binds the text where it lies: it must outlive the statement's use.
// An empty text keeps a pointer: SQLite binds a null pointer as NULL.
int bindText(sqlite3_stmt* statement, int index, std::string_view text,
             sqlite3_destructor_type lifetime) {
    return sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                               lifetime, SQLITE_UTF8);
}

// A batch value by its JSON type.
int bindValue(sqlite3_stmt* statement, int index, const BatchValue& value) {
    using Kind = BatchValue::Kind;
    if (value.kind == Kind::null)
        return sqlite3_bind_null(statement, index);
    if (value.kind == Kind::text)
        return bindText(statement, index, value.text, SQLITE_STATIC);
    if (value.kind == Kind::real)
        return sqlite3_bind_double(statement, index, value.real);
    return sqlite3_bind_int64(statement, index, value.wholeNumber.value_or(0));
}

}  // namespace

int bindBatchParameters(sqlite3_stmt* statement, std::span<const BatchValue> params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int rc = bindValue(statement, static_cast<int>(i) + 1, params[i]);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

bool bindTypedParameter(sqlite3_stmt* statement, int index, const TypedParameter& parameter) {
    using Kind = BatchValue::Kind;
    if (!parameter.isObject)
        return false;
    const BatchValue& value = parameter.value;
    // A type name is read as a C text: up to its first NUL.
    const std::string_view typeName = parameter.type.substr(0, parameter.type.find('\0'));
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
        return bindText(statement, index, value.text, SQLITE_TRANSIENT), true;
    const std::string converted = value.scalarText();
    return bindText(statement, index, converted, SQLITE_TRANSIENT), true;
}

}  // namespace StatementBinder
