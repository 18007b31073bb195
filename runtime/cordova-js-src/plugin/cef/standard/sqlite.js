// cordova-sqlite-storage on the host's SQLitePlugin service.
var standard = require('cordova/plugin/cef/standard/call');

function firstArgument (call) {
    var first = call.args[0];
    return first !== null && typeof first === 'object' ? first : {};
}

// The standard SQLError codes, by SQLite's primary result code, as the plugin's own native
// sides map them; any other failure is UNKNOWN_ERR (0).
var SQL_ERROR_CODES = {
    1: 5, // SQLITE_ERROR: SYNTAX_ERR
    13: 4, // SQLITE_FULL: QUOTA_ERR
    19: 6 // SQLITE_CONSTRAINT: CONSTRAINT_ERR
};

// JSON has no infinities (JSON.stringify writes null): the host takes them as {real: 'Infinity'}
// and {real: '-Infinity'}. The plugin itself sends only texts, numbers and null.
function withInfinities (args) {
    var first = args[0];
    if (!first || !Array.isArray(first.executes)) return args;
    var executes = first.executes.map(function (execute) {
        if (!execute || !Array.isArray(execute.params)) return execute;
        return standard.changed(execute, {
            params: execute.params.map(function (value) {
                return value === Infinity || value === -Infinity ? { real: String(value) } : value;
            })
        });
    });
    return [standard.changed(first, { executes: executes })].concat(args.slice(1));
}

// The plugin's own answers: a failed statement's result gets its SQLError `code` beside the
// host's message; a write that changed no row has no insertId (the host gives an INSERT's
// last row id whether or not it inserted one).
function asStandardEntries (success) {
    return success && function (entries) {
        if (Array.isArray(entries)) {
            entries.forEach(function (entry) {
                var result = entry && entry.result;
                if (result === null || typeof result !== 'object') return;
                if (entry.type === 'error') {
                    result.code = SQL_ERROR_CODES[result.sqliteCode] || 0;
                } else if (result.rowsAffected === 0) {
                    delete result.insertId;
                }
            });
        }
        success(entries);
    };
}

module.exports = function (call) {
    switch (call.action) {
    case 'backgroundExecuteSqlBatch':
        // The same batch, run as the host runs every batch.
        return standard.changed(call, {
            action: 'executeSqlBatch',
            args: withInfinities(call.args),
            success: asStandardEntries(call.success)
        });
    case 'close':
        // The host keeps a connection for the rest of its run, and opening it again answers at
        // once. Closing ends whatever transaction was left open, as closing a connection does.
        return standard.changed(call, {
            action: 'executeSqlBatch',
            args: [{ dbargs: { dbname: firstArgument(call).path }, executes: [{ sql: 'ROLLBACK', params: [] }] }],
            success: call.success && function () { call.success(); }
        });
    case 'echoStringValue':
        standard.answerLater(call.success, firstArgument(call).value);
        return null;
    default:
        return call;
    }
};
