#pragma once

#include <span>
#include <string_view>

#include "common/plugins/sqlite/BatchValue.h"

struct sqlite3_stmt;

// A parameter of a prepared statement's set: an object with a "type" and a "value".
struct TypedParameter {
    bool isObject = false;
    std::string_view type;
    BatchValue value;
};

// Binds the page's values into compiled statements. Texts are bound whole and unchanged, NUL
// characters and every other character included.
namespace StatementBinder {

// Binds a batch statement's parameters by JSON type. Texts are bound where they lie, so the
// statement must be reset before the parsed arguments go. SQLite's result code of the first value
// it refuses (SQLITE_RANGE for one past the statement's last placeholder), SQLITE_OK when all fit.
int bindBatchParameters(sqlite3_stmt* statement, std::span<const BatchValue> params);

// Binds one parameter by its "type"; false when its "value" does not fit that type. SQLite
// keeps copies of its texts: the statement outlives the call.
bool bindTypedParameter(sqlite3_stmt* statement, int index, const TypedParameter& parameter);

}  // namespace StatementBinder
