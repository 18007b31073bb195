// cordova-sqlite-storage on the host's SQLitePlugin service.
var standard = require('cordova/plugin/cef/standard/call');

function firstArgument (call) {
    var first = call.args[0];
    return first !== null && typeof first === 'object' ? first : {};
}

module.exports = function (call) {
    switch (call.action) {
    case 'backgroundExecuteSqlBatch':
        // The same batch, run as the host runs every batch.
        return standard.changed(call, { action: 'executeSqlBatch' });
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
